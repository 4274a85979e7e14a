// The library's load notification: load, unload, thread start and end need no
// work of the module's own.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
