// The partial file on Windows: created with delete access and marked for
// deletion at once, so that the system removes it when its handle closes,
// however the process ends; commit clears the mark and renames the file
// through its handle.
#include "partial_file.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <vector>

#include "host_kit/failure.h"
#include "modhost/console.h"

namespace {

std::wstring wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

bool markForDeletion(HANDLE handle, bool deletion) {
  FILE_DISPOSITION_INFO disposition{deletion};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A seekable stream buffer over a file handle it does not own, unbuffered:
// each write the WAV writer makes (its header, a block of samples) is one
// write of the file.
class HandleBuffer : public std::streambuf {
public:
  explicit HandleBuffer(HANDLE handle) : handle(handle) {}

protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    std::streamsize done = 0;
    while (done < count) {
      DWORD written = 0;
      if (!WriteFile(handle, bytes + done, static_cast<DWORD>(count - done), &written, nullptr) || written == 0)
        break;
      done += written;
    }
    return done;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode) override {
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    const DWORD method = from == std::ios::beg ? FILE_BEGIN : from == std::ios::cur ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(handle, distance, &position, method)) return pos_type(off_type(-1));
    return pos_type(position.QuadPart);
  }
  pos_type seekpos(pos_type position, std::ios::openmode mode) override {
    return seekoff(off_type(position), std::ios::beg, mode);
  }

private:
  HANDLE handle;
};

} // namespace

struct PartialFile::Open {
  explicit Open(HANDLE handle) : handle(handle), buffer(handle), stream(&buffer) {}
  ~Open() { CloseHandle(handle); } // still marked: the system removes the file

  HANDLE handle;
  HandleBuffer buffer;
  std::ostream stream;
};

PartialFile::PartialFile(const std::string& target) : target(target) {
  const auto stamp = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (std::uint32_t attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    const std::wstring path = wide(partialFileName(target, stamp + attempt * 0x9E3779B9u));
    handle = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100))
      throw HostFailure(Failure::Output, target + ": cannot be written here");
  }
  file = std::make_unique<Open>(handle);
  if (!markForDeletion(handle, true)) {
    file.reset();
    throw HostFailure(Failure::Output, target + ": cannot be written here");
  }
}

PartialFile::~PartialFile() = default;

std::ostream& PartialFile::output() { return file->stream; }

void PartialFile::commit(bool replace) {
  if (!file->stream.flush()) throw HostFailure(Failure::Output, target + ": cannot be written");
  // The target's full path in the system's own form, which the rename takes
  // as it stands (a program's form would be converted, but not everywhere).
  const std::wstring targetPath = wide(target);
  const DWORD length = GetFullPathNameW(targetPath.c_str(), 0, nullptr, nullptr);
  std::wstring name(length, L'\0');
  if (length == 0 || GetFullPathNameW(targetPath.c_str(), length, name.data(), nullptr) != length - 1)
    throw HostFailure(Failure::Output, target + ": cannot be written");
  name.resize(length - 1);
  if (name.rfind(L"\\\\?\\", 0) == 0) name = L"\\??\\" + name.substr(4);          // \\?\C:\...
  else if (name.rfind(L"\\\\", 0) == 0) name = L"\\??\\UNC\\" + name.substr(2);  // \\server\share\...
  else name = L"\\??\\" + name;                                                // C:\...
  std::vector<char> space(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(space.data());
  rename->ReplaceIfExists = replace;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.data(), rename->FileNameLength);

  // An interrupt now would leave the file unmarked under its partial name;
  // once the file has its final name, it ends modhost with 0.
  const InterruptsHeld held;
  if (!markForDeletion(file->handle, false)) throw HostFailure(Failure::Output, target + ": cannot be written");
  if (!SetFileInformationByHandle(file->handle, FileRenameInfo, rename, static_cast<DWORD>(space.size()))) {
    const DWORD error = GetLastError();
    markForDeletion(file->handle, true);
    if (!replace && GetFileAttributesW(targetPath.c_str()) != INVALID_FILE_ATTRIBUTES)
      throw HostFailure(Failure::OutputExists, target + " exists; --overwrite replaces it");
    throw HostFailure(Failure::Output, target + ": cannot be written (Windows error " + std::to_string(error) + ")");
  }
  outputComplete();
  file.reset();
}
