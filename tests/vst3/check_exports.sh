#!/usr/bin/env bash
# Fails unless the VST3 plugin's library exports exactly the format's entry
# points and imports only what it should:
#   linux LIBRARY: GetPluginFactory, ModuleEntry and ModuleExit; imports
#     nothing beyond the C++ runtime's allocation and exception handling
#     (making an instance and its channels; clang adds std::terminate), the
#     memory functions, the maths the core and the tail call, the string
#     functions that show a value as text and what the compiler's runtime
#     brings along. An import of a lock, a sleep, a system call or malloc
#     shows up here, named.
#   windows OBJDUMP LIBRARY: GetPluginFactory alone (InitDll and ExitDll are
#     optional on Windows, and the plugin needs neither); imports from
#     Windows' own DLLs alone, none from a compiler's runtime DLL.
set -euo pipefail

case $1 in
linux)
  library=$2
  exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
  if [ "$exports" != "GetPluginFactory ModuleEntry ModuleExit " ]; then
    echo "$library exports other than GetPluginFactory, ModuleEntry and ModuleExit: $exports"
    exit 1
  fi
  maths='floor|ceil|sqrt|log|frexp|ldexp|roundf'
  memory='memcpy|memmove|memset'
  text='snprintf|strlen|strcmp'
  allocation='_Znwm|_ZnwmRKSt9nothrow_t|_ZSt7nothrow|_ZdlPvm?(RKSt9nothrow_t)?|_ZSt20__throw_length_errorPKc|_ZSt17__throw_bad_allocv'
  exceptions='_ZTISt9bad_alloc|__cxa_begin_catch|__cxa_end_catch|__cxa_rethrow|_ZSt9terminatev|_Unwind_Resume|__gxx_personality_v0'
  runtime='__cxa_finalize|__stack_chk_fail|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__'
  allowed="^($maths|$memory|$text|$allocation|$exceptions|$runtime)(@.*)?\$"
  unexpected=$(nm -D --undefined-only "$library" | awk '{print $2}' | grep -Ev "$allowed" || true)
  if [ -n "$unexpected" ]; then
    echo "$library imports what it should not need:"
    echo "$unexpected"
    exit 1
  fi
  echo "$library: exports $exports; imports $(nm -D --undefined-only "$library" | awk '{print $2}' | tr '\n' ' ')"
  ;;
windows)
  objdump=$2 library=$3
  headers=$("$objdump" -p "$library")
  exports=$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[ *[0-9]+\]/ {print $NF}' |
            sort | tr '\n' ' ')
  if [ "$exports" != "GetPluginFactory " ]; then
    echo "$library exports other than GetPluginFactory: $exports"
    exit 1
  fi
  dlls=$(printf '%s\n' "$headers" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case ${dll,,} in
    kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *)
      echo "$library imports $dll, which is not one of Windows' own DLLs (imports: $dlls)"
      exit 1
      ;;
    esac
  done
  echo "$library: exports $exports; imports from $dlls"
  ;;
*)
  echo "usage: check_exports.sh linux LIBRARY | windows OBJDUMP LIBRARY" >&2
  exit 2
  ;;
esac
