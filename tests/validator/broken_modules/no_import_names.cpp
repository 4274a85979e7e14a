// A well-behaved copy module whose import table carries no name tables, as
// old linkers wrote it (pe_tables.py strips them after the link): the
// validator cannot count the calls it makes through its imports, and says so.
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class NoImportNames final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override {}
};

REGISTER_BROKEN_MODULE(NoImportNames, "No_Import_Names");
