#pragma once
// The output file while modhost writes it: a file beside the output's final
// name that takes that name only when committed, complete. Until then the
// final name is untouched, and the partial file is removed when its owner
// goes away without committing; on Windows (partial_file_win32.cpp) also when
// the process ends any other way, killed or interrupted, since the system
// removes it as it closes the process's handles. Elsewhere
// (partial_file_std.cpp) only an orderly end removes it.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class PartialFile {
public:
  // Creates the partial file beside `target` (a UTF-8 name);
  // HostFailure(Output) naming `target` when that cannot be done.
  explicit PartialFile(const std::string& target);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Where the file's bytes go; seekable. Valid until commit or destruction.
  std::ostream& output();

  // Writes out what is buffered and gives the file its final name, replacing
  // a file of that name only when `replace`: HostFailure(OutputExists) when
  // one is there otherwise, HostFailure(Output) when the file cannot be
  // completed or renamed (it is removed then).
  void commit(bool replace);

private:
  struct Open; // the platform's open file
  std::string target;
  std::unique_ptr<Open> file;
};

// The name of the partial file for `target` with the marker `unique`:
// `target` with its last code points (up to 7) replaced by "~" and hex digits
// of `unique`, so that it is never longer than `target`, in bytes or in
// UTF-16 units, and fits wherever the final name fits.
std::string partialFileName(const std::string& target, std::uint32_t unique);
