#!/usr/bin/env bash
# Fails if an object file moves AVX or AVX-512 registers to or from the stack
# with an aligned move. 64-bit Windows keeps the stack aligned to 16 bytes,
# and GCC for mingw-w64 cannot realign it to 32 or 64 in a function with
# unwind data, so such a move would fault on half of all calls, depending on
# the caller's stack depth. Unaligned moves and VEX memory operands are safe.
# Usage: wide_simd_stack_moves.sh OBJDUMP "OBJECT;OBJECT..."
set -euo pipefail
objdump=$1
IFS=';' read -ra objects <<<"$2"
[ "${#objects[@]}" -gt 0 ] || { echo "no object files given"; exit 1; }

status=0
for object in "${objects[@]}"; do
  wide=$("$objdump" -d "$object" | grep -cE '[yz]mm' || true)
  [ "$wide" -gt 0 ] || { echo "$object: no AVX or AVX-512 instruction at all"; status=1; continue; }
  aligned=$("$objdump" -d "$object" | grep -E 'vmova|vmovdqa' | grep -E '[yz]mm' | grep -E '\(%[re](sp|bp)' || true)
  if [ -n "$aligned" ]; then
    echo "$object moves wide registers to or from the stack aligned:"
    echo "$aligned" | head -20
    status=1
  else
    echo "$object: $wide wide instructions, no aligned move on the stack"
  fi
done
exit $status
