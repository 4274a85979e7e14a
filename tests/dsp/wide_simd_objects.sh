#!/usr/bin/env bash
# Fails if an object file defines a weak or unique symbol: a definition the
# linker may take in place of another object's of the same name. Built for a
# wider instruction set than the rest of the program, such a copy (an inline
# function of a shared header, a template instance) would carry instructions
# that not every processor has into code that runs on every one.
# Usage: wide_simd_objects.sh NM "OBJECT;OBJECT..."
set -euo pipefail
nm=$1
IFS=';' read -ra objects <<<"$2"
[ "${#objects[@]}" -gt 0 ] || { echo "no object files given"; exit 1; }

status=0
for object in "${objects[@]}"; do
  # Defined external symbols: type letter, then name.
  shared=$("$nm" --defined-only --extern-only --demangle "$object" | awk '$2 ~ /^[WVu]$/' || true)
  if [ -n "$shared" ]; then
    echo "$object defines symbols the linker may take for another object's:"
    echo "$shared"
    status=1
  else
    echo "$object: no weak or unique symbol"
  fi
done
exit $status
