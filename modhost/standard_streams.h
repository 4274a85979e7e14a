#pragma once
// modhost's standard streams on Windows (standard_streams_win32.cpp).

// Switches standard input and output to binary, so that WAV bytes pass unchanged.
void useBinaryStandardStreams();

bool standardErrorIsTerminal();
