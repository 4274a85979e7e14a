#!/usr/bin/env bash
# The demo: renders sound through vowel_filter.dll with modhost, as a host
# does, and draws what the filter did. Needs the win32 preset built (make demo
# builds it first); writes into build/demo/.
#
# Usage: scripts/demo.sh [IN.wav] [VOWEL]
#   no IN:  a 110 Hz pulse train (every harmonic up to 5 kHz) stepping through
#           every vowel ("Off", then A to UH, half a second each); its spectrogram; and each vowel's
#           magnitude response, measured from impulses rendered through the DLL.
#   IN:     that file, with VOWEL held (a name or index), or stepping through
#           the vowels without VOWEL; and its spectrogram.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win32
demo=$root/build/demo
python=/usr/bin/python3 # Debian's, with numpy
signals=$root/scripts/demo_signals.py
input=${1:-}
vowel=${2:-}
[ -n "$input" ] && input=$(realpath "$input")
mkdir -p "$demo"

# modhost.exe from the build folder, where vowel_filter.dll stands beside it.
modhost() { (cd "$build" && "$root/scripts/wine-run" ./modhost.exe "$@"); }

spectrogram() { # WAV PNG TITLE [DB...]: 0 to 4 kHz, where the formants are
  sox "$1" -n remix - rate 8000 spectrogram -x 1100 -y 400 "${@:4}" -t "$3" -o "$2"
}

written=()
range=(-z 80)
if [ -z "$input" ]; then
  input=$demo/tone.wav
  "$python" "$signals" tone "$input"
  name=$([ -n "$vowel" ] && echo "tone-$vowel" || echo vowels)
  range=(-Z -25 -z 40) # the tone's harmonics stand near -35 dBFS
else
  name=$(basename "$input" .wav)-${vowel:-vowels}
fi

settings=(--automation "$demo/vowel-steps.json")
if [ -n "$vowel" ]; then
  settings=(--pin "Vowel=$vowel")
else
  "$python" "$signals" steps "$demo/vowel-steps.json"
fi
modhost process vowel_filter.dll "$input" "$demo/$name.wav" "${settings[@]}" --overwrite
spectrogram "$demo/$name.wav" "$demo/$name-spectrogram.png" "$name through vowel_filter.dll" "${range[@]}"
written+=("$demo/$name.wav" "$demo/$name-spectrogram.png")

if [ -z "${1:-}" ]; then
  "$python" "$signals" impulses "$demo/impulses.wav" "$demo/impulse-steps.json"
  modhost process vowel_filter.dll "$demo/impulses.wav" "$demo/impulse-responses.wav" \
    --automation "$demo/impulse-steps.json" --no-sleep --overwrite -q
  "$python" "$signals" responses "$demo/impulse-responses.wav" "$demo/vowel-responses.dat"
  gnuplot -e "data='$demo/vowel-responses.dat'; out='$demo/vowel-responses.png'" \
    "$root/scripts/vowel_responses.gnuplot"
  written+=("$demo/vowel-responses.png")
fi

echo "Wrote:"
printf '  %s\n' "${written[@]#"$root/"}"
