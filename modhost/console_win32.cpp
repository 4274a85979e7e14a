#include "console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::mutex interruptLock; // held by InterruptsHeld, and by the interrupt for good
std::atomic<bool> complete{false}; // the output file has its final name
bool errIsTerminal = false;
UINT previousCodePage = 0; // the console's own output code page; 0 without a console

void restoreCodePage() {
  if (previousCodePage != 0) SetConsoleOutputCP(previousCodePage);
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI endOnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  interruptLock.lock();
  std::string text = complete ? "modhost: interrupted; the output is complete\n" : "modhost: interrupted\n";
  if (errIsTerminal) text = "\r" + std::string(60, ' ') + "\r" + text; // over a progress line
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  restoreCodePage();
  TerminateProcess(GetCurrentProcess(), complete ? 0 : 130);
  return TRUE;
}

// A file on disk that `handle` may write at any place: a handle that may only
// append (FILE_APPEND_DATA without FILE_WRITE_DATA) writes at the file's end
// wherever it was told to.
bool writableAnywhere(HANDLE handle) {
  PUBLIC_OBJECT_BASIC_INFORMATION information{};
  return GetFileType(handle) == FILE_TYPE_DISK &&
         NtQueryObject(handle, ObjectBasicInformation, &information, sizeof information, nullptr) >= 0 &&
         (information.GrantedAccess & FILE_WRITE_DATA) != 0;
}

} // namespace

ConsoleStreams setUpConsole() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  errIsTerminal = _isatty(_fileno(stderr)) != 0;
  previousCodePage = GetConsoleOutputCP();
  if (previousCodePage != 0 && previousCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(restoreCodePage);
  else previousCodePage = 0;
  SetConsoleCtrlHandler(endOnInterrupt, TRUE);
  return {errIsTerminal, writableAnywhere(GetStdHandle(STD_OUTPUT_HANDLE))};
}

void outputComplete() { complete = true; }

InterruptsHeld::InterruptsHeld() { interruptLock.lock(); }
InterruptsHeld::~InterruptsHeld() { interruptLock.unlock(); }
