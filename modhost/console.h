#pragma once
// modhost's console on Windows (console_win32.cpp), set up once by its main():
// - standard input, output and error in binary, so that WAV bytes and UTF-8
//   text pass unchanged;
// - a console shows UTF-8; its code page comes back when modhost ends;
// - Ctrl-C, Ctrl-Break and the closing of the console end modhost at once,
//   with exit code 130, after one line on standard error. An output file
//   being written goes with the process (partial_file.h); one being renamed
//   into place is complete first (InterruptsHeld), and once it is in place
//   (outputComplete) an interrupt ends modhost with 0.

struct ConsoleStreams {
  bool errIsTerminal; // standard error is a console or terminal
  bool outIsFile;     // standard output is a file on disk whose handle may write at any place: not
                      // one with the right to append alone (wine grants the right to write anywhere
                      // over a POSIX descriptor opened for appending too; WavWriter tells those apart)
};

ConsoleStreams setUpConsole();

// From now on an interrupt ends modhost with exit code 0 and says that the
// output is complete: called once the output file has its final name.
void outputComplete();

// While one lives, an interrupt waits for it to go: for a step that must not
// be cut in two. Held on one thread at a time.
class InterruptsHeld {
public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};
