#!/usr/bin/env bash
# Fails unless the .clap file exports clap_entry alone, and imports no more
# than it should:
#   linux FILE: as nm reads its dynamic symbols. Imports beyond what its code
#     needs, built by any conforming compiler: frexp, ldexp, round and sqrt
#     (the glide's arithmetic, the parameters' values), the memory functions a
#     compiler may turn copies into; for the main thread's calls, snprintf,
#     strcmp and strlen (the parameters' text, the factory's ids), operator
#     new and delete in their forms with what catches a failed allocation
#     (create, activate, destroy); what the compiler's runtime brings along
#     (unwinding, std::terminate where clang guards a noexcept call).
#     An import of a lock, a sleep, a system call or malloc shows up here, named.
#   windows FILE OBJDUMP: as the cross toolchain's objdump reads its export
#     and import tables. It imports from KERNEL32.dll and msvcrt.dll alone,
#     which every Windows has: the C++ runtime is linked in.
#
# Usage: check_library.sh linux FILE
#        check_library.sh windows FILE OBJDUMP
set -euo pipefail
system=$1 library=$2

fail() {
  echo "$library: $1"
  printf '%s\n' "$2"
  exit 1
}

if [ "$system" = linux ]; then
  exports=$(nm -D --defined-only "$library" | awk '{print $3}')
  [ "$exports" = clap_entry ] || fail "exports more than clap_entry:" "$exports"
  running='frexp|ldexp|round|sqrt|memcpy|memmove|memset'
  main_thread='snprintf|strcmp|strlen'
  allocation='_Znwm|_ZnwmRKSt9nothrow_t|_ZSt7nothrow|_ZdlPvm?(St11align_val_t)?(RKSt9nothrow_t)?|_ZTISt9bad_alloc|_ZSt20__throw_length_errorPKc|_ZSt17__throw_bad_allocv|__cxa_begin_catch|__cxa_end_catch|__cxa_rethrow'
  runtime='_Unwind_Resume|__gxx_personality_v0|_ZSt9terminatev|__cxa_finalize|__stack_chk_fail|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__'
  imports=$(nm -D --undefined-only "$library" | awk '{print $2}')
  unexpected=$(printf '%s\n' "$imports" | grep -Ev "^($running|$main_thread|$allocation|$runtime)(@.*)?\$" || true)
  [ -z "$unexpected" ] || fail "imports what it should not need:" "$unexpected"
  echo "$library: exports clap_entry alone; imports $(printf '%s ' $imports)"
elif [ "$system" = windows ]; then
  objdump=$3
  tables=$("$objdump" -p "$library")
  # The names after "[Ordinal/Name Pointer] Table", one a line: "[   0] name".
  exports=$(printf '%s\n' "$tables" | awk '/^\[Ordinal\/Name Pointer\] Table/ {names = 1; next}
                                           names && /^\t\[ *[0-9]+\] / {print $NF; next}
                                           {names = 0}')
  [ "$exports" = clap_entry ] || fail "exports more than clap_entry:" "$exports"
  dlls=$(printf '%s\n' "$tables" | awk '/DLL Name:/ {print $3}' | sort -u)
  unexpected=$(printf '%s\n' "$dlls" | grep -Eiv '^(KERNEL32|msvcrt)\.dll$' || true)
  [ -n "$dlls" ] && [ -z "$unexpected" ] || fail "imports from DLLs beyond KERNEL32.dll and msvcrt.dll:" "$dlls"
  echo "$library: exports clap_entry alone; imports from $(printf '%s ' $dlls)"
else
  echo "usage: check_library.sh linux FILE | windows FILE OBJDUMP"
  exit 2
fi
