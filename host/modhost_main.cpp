// modhost: the command-line host. See modhost_cli.h for what it does.
#include <exception>
#include <iostream>

#include "host/modhost_cli.h"
#include "host/platform.h"

int main(int argc, char** argv) {
  useBinaryStandardStreams();
  Console console{std::cin, std::cout, std::cerr, standardErrorIsTerminal()};
  try {
    return runModhost(std::vector<std::string>(argv + 1, argv + argc), console, openModuleLibrary);
  } catch (const std::exception& error) {
    std::cerr << "modhost: internal error: " << error.what() << "\n";
    return 1;
  }
}
