/*
 * Lists the header's LeavesFlushToZero as this DLL's only module type.
 */
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/leaves_flush_to_zero.h"

REGISTER_BROKEN_MODULE(LeavesFlushToZero, "Leaves_Flush_To_Zero");
