#!/usr/bin/env bash
# Writes the seed corpora of modhost's fuzz targets into tests/fuzz/, as they
# are committed (run it again when the reader or the parser learns something):
# - wav_reader_corpus: short sox files of every format modhost reads, with 1,
#   2 and 3 channels, written to a file and to a pipe (the length left open),
#   with a comment chunk before the data, and formats it refuses;
# - automation_corpus: automation files, each after three bytes that choose
#   the sample rate (automation_fuzz.cpp), among them numbers at the edges of
#   what JSON and the sample clock hold.
# Each seed is named by its content's SHA-1, as libFuzzer names what it adds.
set -euo pipefail
cd "$(dirname "$0")"

seed() { # seed FOLDER: standard input as a seed of FOLDER
  local file
  file=$(mktemp)
  cat >"$file"
  chmod 644 "$file"
  mv "$file" "$1/$(sha1sum "$file" | cut -c1-40)"
}

rm -rf wav_reader_corpus automation_corpus
mkdir -p wav_reader_corpus automation_corpus

formats=("signed-integer 16" "signed-integer 24" "signed-integer 32" "floating-point 32")
for format in "${formats[@]}"; do
  read -r encoding bits <<<"$format"
  for channels in 1 2 3; do
    signal=(-D -r 8000 -n -r 8000 -e "$encoding" -b "$bits" -c "$channels")
    sox "${signal[@]}" -t wav - synth 12s sine 440 2>/dev/null | seed wav_reader_corpus
    file=$(mktemp --suffix=.wav)
    sox "${signal[@]}" "$file" synth 12s sine 440
    seed wav_reader_corpus <"$file"
    # A chunk of odd size, with its pad byte, before the data.
    sox "${signal[@]}" "$file" synth 5s sine 440
    /usr/bin/python3 -c 'import struct, sys
wav = open(sys.argv[1], "rb").read()
at = wav.index(b"data")
chunk = b"LIST" + struct.pack("<I", 9) + b"INFOtake1\0"
sys.stdout.buffer.write(wav[:4] + struct.pack("<I", len(wav) - 8 + len(chunk)) + wav[8:at] + chunk + wav[at:])' \
      "$file" | seed wav_reader_corpus
    rm "$file"
  done
done
for refused in "-e unsigned-integer -b 8" "-e a-law -b 8" "-e floating-point -b 64"; do
  file=$(mktemp --suffix=.wav)
  # shellcheck disable=SC2086
  sox -r 8000 -n -r 8000 $refused -c 1 "$file" synth 4s sine 440
  seed wav_reader_corpus <"$file"
  rm "$file"
done

rate=$'\x06\x88\x43' # 44100 Hz: 1 + 0x068843 % 384000
automation=(
  '[{"at": 0, "pin": "Vowel", "value": "A"}, {"at": "10ms", "pin": "Vowel", "value": "O"}, {"at": 1000, "pin": "Gain", "value": 0.05}, {"at": 1500, "pin": "Vowel", "value": 9}]'
  '[ {"at": 0, "pin": "Vowel", "value": "A"}, {"at": "2.5s", "pin": "Vowel", "value": "O"}, {"at": "250ms", "pin": "Gain", "value": 1} ]'
  '[{"at": "0.00002S", "pin": "vowel", "value": "ee"}, {"at": "1.MS", "pin": "GAIN", "value": "-1e-3"}]'
  '[{"at": 1984e444, "pin": "Gain", "value": 1}]'
  '[{"at": 0, "pin": "Gain", "value": 1}, {"at": 0, "pin": "Gain", "value": -1e999}]'
  '[{"at": 18446744073709551615, "pin": "Vowel", "value": "A"}]'
  '[{"at": 9223372036854775808, "pin": "Vowel", "value": "A"}]'
  '[{"at": 1099511627776, "pin": "Vowel", "value": 10}]'
  '[{"at": "30000000s", "pin": "Gain", "value": 1}]'
  '[{"at": 18446744073709551616, "pin": "Gain", "value": 3.4028235e38}]'
  '[{"at": 5, "pin": "Stored", "value": "X"}, {"at": 6, "pin": "Word", "value": 1}, {"at": 7, "pin": "Out", "value": 1}]'
  '[[0], 5e400, {"at": [1e309]}]'
  '{"at": 0, "pin": "Gain", "value": 1}'
  '[{"at": 2.5, "pin": "Gain", "value": true}, {"at": "-1s", "pin": null}]'
)
for text in "${automation[@]}"; do
  printf '%s%s' "$rate" "$text" | seed automation_corpus
done
