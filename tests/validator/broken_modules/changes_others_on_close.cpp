/*
 * Lists the header's ChangesOthersOnClose as this DLL's only module type.
 */
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/changes_others_on_close.h"

REGISTER_BROKEN_MODULE(ChangesOthersOnClose, "Changes_Others_On_Close");
