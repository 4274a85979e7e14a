// The partial file with the standard library alone, where the system offers
// nothing better to the program (the native builds of the tests): an orderly
// end removes it, a killed process leaves it.
#include "partial_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "host_kit/failure.h"
#include "modhost/file_path.h"

namespace fs = std::filesystem;

struct PartialFile::Open {
  fs::path path;
  std::ofstream stream;
};

PartialFile::PartialFile(const std::string& target) : target(target), file(std::make_unique<Open>()) {
  const auto stamp = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::error_code error;
  for (std::uint32_t attempt = 0; file->path.empty() || fs::exists(file->path, error); ++attempt) {
    if (attempt == 100) throw HostFailure(Failure::Output, target + ": cannot be written here");
    file->path = filePath(partialFileName(target, stamp + attempt * 0x9E3779B9u));
  }
  file->stream.open(file->path, std::ios::binary | std::ios::trunc);
  if (!file->stream) throw HostFailure(Failure::Output, target + ": cannot be written here");
}

PartialFile::~PartialFile() {
  if (!file) return;
  file->stream.close();
  std::error_code ignored;
  fs::remove(file->path, ignored);
}

std::ostream& PartialFile::output() { return file->stream; }

void PartialFile::commit(bool replace) {
  file->stream.close();
  if (!file->stream) throw HostFailure(Failure::Output, target + ": cannot be written");
  std::error_code error;
  if (!replace && fs::exists(filePath(target), error))
    throw HostFailure(Failure::OutputExists, target + " exists; --overwrite replaces it");
  fs::rename(file->path, filePath(target), error);
  if (error) throw HostFailure(Failure::Output, target + ": cannot be written: " + error.message());
  file.reset();
}
