/*
 * Uses the C runtime's _setmode and _isatty on the standard streams' descriptors.
 */
#include "standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
