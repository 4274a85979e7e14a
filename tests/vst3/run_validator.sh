#!/usr/bin/env bash
# Runs the VST3 SDK's validator, extensive tests (-e), on a bundle, and
# passes on its exit code 0. Its log goes to LOG (never to /dev/null: under
# wine that makes each run take minutes); its errors and its result line are
# printed, and where it fails, the log's last lines. Where the validator's
# folder is absent (a clone away from the team's machines), says so and
# exits 77, which ctest counts as skipped.
#
# Usage: run_validator.sh VALIDATOR_FOLDER BUNDLE LOG [WINE64_RUN]
#   With WINE64_RUN (scripts/wine64-run), the Windows validator runs under
#   wine64 on the bundle, given by its Windows path (Z: is the root).
set -uo pipefail
folder=$1 bundle=$2 log=$3 wine64=${4:-}

if [ ! -d "$folder" ]; then
  echo "skipped: the VST3 validator's folder $folder is absent"
  exit 77
fi
if [ ! -d "$bundle" ]; then
  echo "no bundle at $bundle"
  exit 1
fi
bundle=$(cd "$bundle" && pwd)
if [ -n "$wine64" ]; then
  "$wine64" "$folder/validator.exe" -e "Z:${bundle//\//\\}" >"$log" 2>&1
else
  "$folder/validator" -e "$bundle" >"$log" 2>&1
fi
status=$?
grep -E 'ERROR|Result:' "$log" | tr -d '\r'
if [ $status -ne 0 ]; then
  echo "the log's last lines:"
  tail -n 20 "$log" | tr -d '\r'
fi
echo "validator exit code $status (log: $log)"
exit $status
