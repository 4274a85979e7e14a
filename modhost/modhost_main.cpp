// modhost: the command-line host. See modhost_cli.h for what it does.
#include <exception>
#include <iostream>

#include "modhost/modhost_cli.h"
#include "modhost/standard_streams.h"
#include "validator/validation_platform.h"

int main(int argc, char** argv) {
  useBinaryStandardStreams();
  Console console{std::cin, std::cout, std::cerr, standardErrorIsTerminal()};
  try {
    return runModhost(std::vector<std::string>(argv + 1, argv + argc), console, openModuleLibrary,
                      windowsValidationPlatform());
  } catch (const std::exception& error) {
    std::cerr << "modhost: internal error: " << error.what() << "\n";
    return 1;
  }
}
