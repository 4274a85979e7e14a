// vowel_filter.dll as a host meets it: loaded with LoadLibrary, its exports found
// by name and by ordinal, instances driven only through the exports and their
// records' entries, with a __cdecl host callback.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "host_kit/library_export.h"
#include "tests/support/bits.h"
#include "tests/support/expect_golden_renders.h"

namespace {

class Dll : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    library = LoadLibraryA("vowel_filter.dll");
    ASSERT_NE(nullptr, library) << "error " << GetLastError();
    getProperties = libraryExport<GetModulePropertiesFunction>(library, "getModuleProperties");
    make = libraryExport<MakeModuleFunction>(library, "makeModule");
    ASSERT_NE(nullptr, getProperties);
    ASSERT_NE(nullptr, make);
  }
  static void TearDownTestSuite() { FreeLibrary(library); }

  static HMODULE library;
  static GetModulePropertiesFunction getProperties;
  static MakeModuleFunction make;

  // The image's own tables, read from the loaded DLL's headers.
  static const IMAGE_NT_HEADERS32& headers() {
    const auto* base = reinterpret_cast<const BYTE*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return *reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  }
  template <typename T> static const T* at(DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(library) + rva);
  }
};

HMODULE Dll::library = nullptr;
GetModulePropertiesFunction Dll::getProperties = nullptr;
MakeModuleFunction Dll::make = nullptr;

TEST_F(Dll, ExportsExactlyTwoFunctionsByNameAndOrdinal) {
  EXPECT_EQ(getProperties,
            libraryExport<GetModulePropertiesFunction>(library, MAKEINTRESOURCEA(1)));
  EXPECT_EQ(make, libraryExport<MakeModuleFunction>(library, MAKEINTRESOURCEA(2)));

  const auto& directory = headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(0u, directory.VirtualAddress);
  const auto* exports = at<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
  EXPECT_EQ(2u, exports->NumberOfFunctions);
  ASSERT_EQ(2u, exports->NumberOfNames);
  const auto* names = at<DWORD>(exports->AddressOfNames);
  EXPECT_STREQ("getModuleProperties", at<char>(names[0]));
  EXPECT_STREQ("makeModule", at<char>(names[1]));
}

TEST_F(Dll, ImportsOnlyWindowsSystemLibraries) {
  const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "user32.dll",
                                        "advapi32.dll", "ntdll.dll"};
  const auto& directory = headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(0u, directory.VirtualAddress);
  int count = 0;
  for (const auto* import = at<IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress);
       import->Name != 0; ++import, ++count) {
    std::string name = at<char>(import->Name);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(1u, system.count(name)) << name << " is not a Windows system library";
  }
  EXPECT_GT(count, 0);
}

TEST_F(Dll, PropertiesNameTheVowelFilter) {
  unsigned char bytes[32];
  std::memset(bytes, 0xAB, sizeof bytes);
  auto* properties = reinterpret_cast<ModuleProperties*>(bytes);
  EXPECT_EQ(0, getProperties(1, properties));
  EXPECT_EQ(2230, properties->interfaceVersion);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(0xAB, bytes[i]) << i;

  EXPECT_EQ(1, getProperties(0, properties));
  EXPECT_STREQ("Nolvar_Vowel_Filter", properties->nameText);
  EXPECT_STREQ("Nolvar_Vowel_Filter", properties->identifierText);
  EXPECT_EQ(0, std::strncmp("This module developed by Teskar\n\n", properties->aboutText, 33));
  EXPECT_NE(nullptr, std::strchr(properties->aboutText + 33, '@'));
  for (int i = 12; i < 20; ++i) EXPECT_EQ(0xAB, bytes[i]) << i;
  for (int i = 24; i < 32; ++i) EXPECT_EQ(0xAB, bytes[i]) << i;
}

TEST_F(Dll, MakesOnlyTypeZeroOfKindOne) {
  EXPECT_EQ(nullptr, make(0, 0, ScriptedHost::callback, nullptr));
  EXPECT_EQ(nullptr, make(0, 2, ScriptedHost::callback, nullptr));
  EXPECT_EQ(nullptr, make(1, 1, ScriptedHost::callback, nullptr));

  ScriptedHost host;
  ModuleRecord* record = make(0, 1, ScriptedHost::callback, &host);
  ASSERT_NE(nullptr, record);
  const unsigned char magic[4] = {0x7B, 0x50, 0x45, 0x53};
  EXPECT_EQ(0, std::memcmp(record, magic, 4));
  EXPECT_EQ(1, record->version);
  EXPECT_EQ(&host, record->hostData);
  EXPECT_NE(nullptr, record->moduleObject);
  EXPECT_EQ(0u, record->reserved1);
  for (std::uint32_t word : record->reserved2) EXPECT_EQ(0u, word);
  EXPECT_NE(nullptr, record->dispatchEntry);
  EXPECT_NE(nullptr, record->eventEntry);
  const ProcessRoutine fresh = record->processEntry;
  ASSERT_NE(nullptr, fresh);
  record->processEntry(record->moduleObject, 0, 64); // processes nothing yet
  EXPECT_TRUE(host.calls.empty());

  const auto* info = reinterpret_cast<const ProcessInfo*>(
      RecordDriver{record}.dispatch(DispatchOpcode::GetProcessInfo));
  EXPECT_EQ(1, info->one);
  EXPECT_EQ(16, info->descriptorSize);
  EXPECT_EQ(fresh, info->descriptor->routine);
  EXPECT_EQ(1, RecordDriver{record}.dispatch(DispatchOpcode::Close));
}

TEST_F(Dll, OpenSettleAndSleepThroughTheRecord) {
  ScriptedHost host;
  host.clock = 100;
  host.bufferStart[1] = 100;
  RecordDriver driver{make(0, 1, ScriptedHost::callback, &host)};
  std::vector<float> in(2048, 0.0f), gain(2048, 0.0f), out(2048, 1.0f);
  bindPins(driver, in.data(), gain.data(), 1, out.data());
  driver.setBlockSize(1024);
  driver.open();
  const ModuleRecord* r = driver.record;
  const ProcessRoutine main = driver.record->processEntry;
  const std::vector<HostCall> opening = {
      request(r, HostRequest::GetPinCount),
      request(r, HostRequest::ProcessRoutineChanged),
      request(r, HostRequest::GetBufferStartClock, 1),
      request(r, HostRequest::GetSampleClock),
      request(r, HostRequest::GetSampleClock),
      request(r, HostRequest::SetPinStatus, 3, 2, 100),
  };
  EXPECT_EQ(opening, host.calls);

  in[0] = 1.0f;
  driver.process(0, 2048);
  EXPECT_EQ(0x3E10548Cu, bits(out[0])); // the filter is engaged by the vowel
  EXPECT_EQ(0x3E82F438u, bits(out[1]));
  EXPECT_EQ(0x3E4C9694u, bits(out[2]));
  EXPECT_NE(main, driver.record->processEntry); // settling: quiet since well before the end
  host.calls.clear();
  in[0] = 0.0f; // a quiet block ends with the sleep request
  driver.process(0, 1024);
  EXPECT_EQ(static_cast<std::int32_t>(HostRequest::Sleep), host.opcodes().back());

  host.calls.clear();
  driver.pinStatus(0, PinStatus::Streaming);
  EXPECT_EQ(main, driver.record->processEntry);
  driver.close();
}

TEST_F(Dll, GoldenRendersMatchToTheBitInEveryCallerMode) { expectGoldenRenders(make); }

} // namespace
