// Otherwise well behaved, it takes a lock in every processing call: a host's
// audio thread could wait there.
#include <windows.h>

#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class LocksWhileProcessing final : public CopyModule {
public:
  LocksWhileProcessing(HostCallback callback, void* hostData) : CopyModule(callback, hostData) {
    InitializeCriticalSection(&lock);
  }
  void afterCopy(float*, std::int32_t) override {
    EnterCriticalSection(&lock);
    LeaveCriticalSection(&lock);
  }

private:
  ~LocksWhileProcessing() override { DeleteCriticalSection(&lock); }
  CRITICAL_SECTION lock;
};

REGISTER_BROKEN_MODULE(LocksWhileProcessing, "Locks_While_Processing");
