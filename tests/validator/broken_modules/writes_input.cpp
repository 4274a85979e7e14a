/*
 * Lists the header's WritesInput as this DLL's only module type.
 */
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/writes_input.h"

REGISTER_BROKEN_MODULE(WritesInput, "Writes_Input");
