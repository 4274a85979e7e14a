#!/usr/bin/env bash
# Fails unless the LV2 plugin library exports lv2_descriptor alone, and
# imports nothing beyond what its code needs: memmove and roundf while
# running, operator new and delete (nothrow) for instantiate and cleanup, and
# what the compiler's runtime brings along. An import of a lock, a sleep, a
# system call or malloc shows up here, named.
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

allowed='^(memmove|roundf|_ZnwmRKSt9nothrow_t|_ZdlPvm|_ZSt7nothrow|_Unwind_Resume|__gxx_personality_v0|__cxa_finalize|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__)(@.*)?$'
unexpected=$(nm -D --undefined-only "$library" | awk '{print $2}' | grep -Ev "$allowed" || true)
if [ -n "$unexpected" ]; then
  echo "$library imports what it should not need:"
  echo "$unexpected"
  exit 1
fi
echo "$library: exports lv2_descriptor alone; imports $(nm -D --undefined-only "$library" | awk '{print $2}' | tr '\n' ' ')"
