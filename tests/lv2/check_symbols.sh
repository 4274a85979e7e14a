#!/usr/bin/env bash
# Fails unless the LV2 plugin library exports lv2_descriptor alone, and
# imports nothing beyond what its code needs, built by any conforming
# compiler: roundf, frexp and ldexp (the glide's arithmetic) while running;
# the memory functions a compiler may turn copies and loops into (memcpy,
# memmove, memset); operator new (nothrow) for
# instantiate and any form operator delete may take for cleanup (plain,
# sized, aligned, nothrow: GCC calls the sized one, clang the plain one); and
# what the compiler's runtime brings along (unwinding, the stack protector a
# packager's flags may turn on). An import of a lock, a sleep, a system call
# or malloc shows up here, named.
#
# Usage: check_symbols.sh LIBRARY
set -euo pipefail
library=$1

exports=$(nm -D --defined-only "$library" | awk '{print $3}')
if [ "$exports" != lv2_descriptor ]; then
  echo "$library exports more than lv2_descriptor:"
  echo "$exports"
  exit 1
fi

running='roundf|frexp|ldexp|memcpy|memmove|memset'
allocation='_ZnwmRKSt9nothrow_t|_ZnwmSt11align_val_tRKSt9nothrow_t|_ZSt7nothrow|_ZdlPvm?(St11align_val_t)?(RKSt9nothrow_t)?'
runtime='_Unwind_Resume|__gxx_personality_v0|__cxa_finalize|__stack_chk_fail|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__'
allowed="^($running|$allocation|$runtime)(@.*)?\$"
unexpected=$(nm -D --undefined-only "$library" | awk '{print $2}' | grep -Ev "$allowed" || true)
if [ -n "$unexpected" ]; then
  echo "$library imports what it should not need:"
  echo "$unexpected"
  exit 1
fi
echo "$library: exports lv2_descriptor alone; imports $(nm -D --undefined-only "$library" | awk '{print $2}' | tr '\n' ' ')"
