// modhost: the command-line host. See modhost_cli.h for what it does.
#include <exception>
#include <iostream>

#include "modhost/console.h"
#include "modhost/modhost_cli.h"
#include "validator/validation_platform.h"

// The console is set up before anything is read or written; runModhost receives the arguments
// without the program name, and any other std::exception becomes exit code 1.
int main(int argc, char** argv) {
  const ConsoleStreams streams = setUpConsole();
  Console console{std::cin, std::cout, std::cerr, streams.errIsTerminal, streams.outIsFile};
  try {
    return runModhost(std::vector<std::string>(argv + 1, argv + argc), console, openModuleLibrary,
                      windowsValidationPlatform());
  } catch (const std::exception& error) {
    std::cerr << "modhost: internal error: " << error.what() << "\n";
    return 1;
  }
}
