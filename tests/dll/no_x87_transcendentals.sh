#!/usr/bin/env bash
# Fails if the DLL holds an x87 transcendental instruction or imports a runtime
# sine or cosine: their last bits differ between processor makers and under
# emulation, and the output is fixed to the bit. The module computes its own
# (dsp/sine_cosine.h).
# Usage: no_x87_transcendentals.sh OBJDUMP DLL
set -euo pipefail
objdump=$1
dll=$2

disassembly=$("$objdump" -d "$dll")
instructions=$(grep -E $'\t(fsin|fcos|fsincos|fptan|fpatan|f2xm1|fyl2x|fyl2xp1|fprem|fprem1)( |$)' \
  <<<"$disassembly" || true)

# Import table lines: address, hint, name.
imports=$("$objdump" -p "$dll")
trigImports=$(grep -E '^\s+[0-9a-f]+\s+[0-9]+\s+(sin|cos|sincos|tan)[fl]?$' <<<"$imports" || true)

if [ -n "$instructions" ] || [ -n "$trigImports" ]; then
  echo "$dll: x87 transcendental instructions or runtime sine/cosine imports:"
  [ -n "$instructions" ] && echo "$instructions"
  [ -n "$trigImports" ] && echo "$trigImports"
  exit 1
fi
echo "$dll: no x87 transcendental instruction, no runtime sine or cosine import"
