// A DLL that is not a module library: it exports a function, but neither of
// the two a module library exports.
extern "C" __declspec(dllexport) int notAModule() { return 0; }
