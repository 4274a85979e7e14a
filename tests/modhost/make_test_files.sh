#!/usr/bin/env bash
# Writes the host tests' WAV files with sox into DIR: every supported format,
# mono and stereo, with sox's own reading of each PCM file as raw floats; a
# three-channel file; formats the host does not read; every supported format
# with 1, 2 and 3 channels as sox writes it to a file and to a pipe, where its
# header leaves the length open; and an automation file.
#
# Usage: make_test_files.sh DIR
set -euo pipefail
mkdir -p "$1"
cd "$1"

formats=("s16 signed-integer 16" "s24 signed-integer 24" "s32 signed-integer 32" "f32 floating-point 32")
for format in "${formats[@]}"; do
  read -r name encoding bits <<<"$format"
  sox -D -n -r 44100 -e "$encoding" -b "$bits" -c 1 "${name}_1ch.wav" synth 0.05 sine 440 gain -1
  sox -D -n -r 44100 -e "$encoding" -b "$bits" -c 2 "${name}_2ch.wav" \
    synth 0.05 sine 440 sine 660 gain -1
  for channels in 1 2; do
    sox "${name}_${channels}ch.wav" -t f32 "${name}_${channels}ch.f32"
  done
done
sox -D -n -r 48000 -e signed-integer -b 16 -c 3 s16_3ch.wav synth 0.05 sine 440 sine 550 sine 660

sox -n -r 8000 -e unsigned-integer -b 8 u8_1ch.wav synth 0.01 sine 440
sox -n -r 8000 -e a-law -b 8 alaw_1ch.wav synth 0.01 sine 440
sox -n -r 8000 -e floating-point -b 64 f64_1ch.wav synth 0.01 sine 440
for format in "${formats[@]}"; do
  read -r name encoding bits <<<"$format"
  for channels in 1 2 3; do
    signal=(-D -n -r 44100 -e "$encoding" -b "$bits" -c "$channels")
    sox "${signal[@]}" "${name}_${channels}ch_to_file.wav" synth 0.01 sine 440
    sox "${signal[@]}" -t wav - synth 0.01 sine 440 2>/dev/null | cat >"${name}_${channels}ch_to_pipe.wav"
  done
done

cat >vowel_steps.json <<'JSON'
[
  {"at": 0, "pin": "Vowel", "value": "A"},
  {"at": "10ms", "pin": "Vowel", "value": "O"},
  {"at": 1000, "pin": "Gain", "value": 0.05},
  {"at": 1500, "pin": "Vowel", "value": 9}
]
JSON
