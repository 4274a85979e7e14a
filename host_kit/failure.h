#pragma once
// Why the host gave up, as one class per kind of failure. modhost exits with
// the class's number, so the numbers are part of its documented interface.

#include <stdexcept>
#include <string>

enum class Failure : int {
  Usage = 2,            // the command line is malformed
  LibraryNotLoaded = 3, // the module library is missing or not a 32-bit Windows DLL
  NotAModule = 4,       // the library lacks the module interface, or the module is unusable
  Input = 5,            // the input audio cannot be read: missing, corrupt, truncated, unsupported
  Pin = 6,              // an unknown pin, list entry or pin value
  Automation = 7,       // the automation file cannot be read or is malformed
  OutputExists = 8,     // the output exists and --overwrite was not given
  Output = 9,           // the output cannot be written
  Validation = 10,      // modhost validate: the module failed a test
};

// Thrown by the host's parts; the message is complete and meant for the user.
class HostFailure : public std::runtime_error {
public:
  HostFailure(Failure failure, const std::string& message)
      : std::runtime_error(message), failure(failure) {}
  const Failure failure;
};
