// The version resources of the files a release holds, read back as Windows'
// file properties read them (GetFileVersionInfo and VerQueryValue) from the
// built vowel_filter.dll and modhost.exe.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "host_kit/library_export.h"

namespace {

// One file's version resource; empty when it has none.
class VersionResource {
public:
  explicit VersionResource(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return;
    data.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) data.clear();
  }
  bool empty() const { return data.empty(); }

  // The fixed part, or null.
  const VS_FIXEDFILEINFO* fixed() const {
    return static_cast<const VS_FIXEDFILEINFO*>(value(L"\\"));
  }
  // The string `name` in the resource's first translation; empty when missing.
  std::string text(const std::wstring& name) const {
    const auto* translation = static_cast<const WORD*>(value(L"\\VarFileInfo\\Translation"));
    if (!translation) return {};
    wchar_t block[64];
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    const auto* wide = static_cast<const wchar_t*>(value(block + name));
    if (!wide) return {};
    std::string ascii;
    for (; *wide; ++wide) ascii += *wide < 128 ? static_cast<char>(*wide) : '?';
    return ascii;
  }

private:
  const void* value(const std::wstring& query) const {
    void* found = nullptr;
    UINT length = 0;
    if (data.empty() || !VerQueryValueW(data.data(), query.c_str(), &found, &length) || length == 0)
      return nullptr;
    return found;
  }
  std::vector<BYTE> data;
};

// The project's version as the fixed part's two words: major.minor in the
// high one, patch.0 in the low one.
std::pair<DWORD, DWORD> versionWords(const std::string& version) {
  unsigned major = 0, minor = 0, patch = 0;
  EXPECT_EQ(3, std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch)) << version;
  return {major << 16 | minor, patch << 16};
}

std::string moduleAboutText() {
  const HMODULE library = LoadLibraryA("vowel_filter.dll");
  EXPECT_NE(nullptr, library) << "error " << GetLastError();
  if (!library) return {};
  const auto getProperties = libraryExport<GetModulePropertiesFunction>(library, "getModuleProperties");
  ModuleProperties properties{};
  std::string about;
  if (getProperties && getProperties(0, &properties) == 1 && properties.aboutText)
    about = properties.aboutText;
  FreeLibrary(library);
  return about;
}

struct ReleaseFile {
  const wchar_t* path;
  const char* name;
  DWORD fileType;
};

const ReleaseFile releaseFiles[] = {
    {L"vowel_filter.dll", "vowel_filter.dll", VFT_DLL},
    {L"modhost.exe", "modhost.exe", VFT_APP},
};

TEST(VersionResource, EachReleaseFileCarriesTheProjectVersionAndNamesItself) {
  const auto [versionHigh, versionLow] = versionWords(PROJECT_VERSION);
  for (const ReleaseFile& file : releaseFiles) {
    SCOPED_TRACE(file.name);
    const VersionResource resource(file.path);
    ASSERT_FALSE(resource.empty()) << "no version resource";
    const VS_FIXEDFILEINFO* fixed = resource.fixed();
    ASSERT_NE(nullptr, fixed);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    EXPECT_EQ(versionHigh, fixed->dwFileVersionMS);
    EXPECT_EQ(versionLow, fixed->dwFileVersionLS);
    EXPECT_EQ(versionHigh, fixed->dwProductVersionMS);
    EXPECT_EQ(versionLow, fixed->dwProductVersionLS);
    EXPECT_EQ(file.fileType, fixed->dwFileType);
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask) << "no debug, pre-release or patched flag";
    EXPECT_EQ(PROJECT_VERSION, resource.text(L"FileVersion"));
    EXPECT_EQ(PROJECT_VERSION, resource.text(L"ProductVersion"));
    EXPECT_EQ(file.name, resource.text(L"OriginalFilename"));
  }
}

TEST(VersionResource, BothFilesShareTheProductAndTheModulesDeveloper) {
  const VersionResource module(L"vowel_filter.dll"), host(L"modhost.exe");
  ASSERT_FALSE(module.empty());
  ASSERT_FALSE(host.empty());
  EXPECT_NE("", module.text(L"ProductName"));
  EXPECT_EQ(module.text(L"ProductName"), host.text(L"ProductName"));
  EXPECT_NE("", module.text(L"FileDescription"));
  EXPECT_NE("", host.text(L"FileDescription"));
  EXPECT_NE(module.text(L"FileDescription"), host.text(L"FileDescription"));

  const std::string developer = module.text(L"CompanyName");
  EXPECT_NE("", developer);
  EXPECT_EQ(developer, host.text(L"CompanyName"));
  const std::string about = moduleAboutText();
  EXPECT_NE(std::string::npos, about.find("developed by " + developer + "\n")) << about;

  // The licence's copyright line, as LICENSE at the tree's root has it.
  for (const VersionResource* file : {&module, &host})
    EXPECT_EQ("Copyright (c) 2026 " + developer + ". MIT License.", file->text(L"LegalCopyright"));
}

// A module library declared on the frame carries its own declaration's
// product and description, not the vowel filter's.
TEST(VersionResource, TheExampleModuleNamesItsOwnProduct) {
  const VersionResource example(L"dc_blocker.dll");
  ASSERT_FALSE(example.empty());
  EXPECT_EQ("DC Blocker example", example.text(L"ProductName"));
  EXPECT_EQ("DC blocker, an example module", example.text(L"FileDescription"));
  EXPECT_EQ("dc_blocker.dll", example.text(L"OriginalFilename"));
  EXPECT_EQ(PROJECT_VERSION, example.text(L"FileVersion"));
}

} // namespace
