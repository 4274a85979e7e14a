#!/usr/bin/python3
"""The demo's signals and measurements (Debian's python3 with numpy).

  demo_signals.py tone OUT.wav          5.5 s of a 110 Hz pulse train, band-limited to 5 kHz
  demo_signals.py steps OUT.json        "Off", then every vowel, half a second each
  demo_signals.py impulses OUT.wav OUT.json
                                        one impulse per vowel, each after a Vowel change
  demo_signals.py responses IN.wav OUT.dat
                                        each vowel's magnitude response in dB, from
                                        the rendered impulses, as columns for gnuplot

WAV files are 32-bit float mono at 44100 Hz.
"""
import json
import struct
import sys

import numpy as np

RATE = 44100
VOWELS = ["A", "AE", "E", "EE", "ER", "I", "O", "OO", "U", "UH"]
STEP_SECONDS = 0.5
SEGMENT = 8192  # samples per impulse response


def write_wav(path, samples):
    data = np.asarray(samples, dtype="<f4").tobytes()
    fmt = struct.pack("<HHIIHHH", 3, 1, RATE, RATE * 4, 4, 32, 0)
    fact = struct.pack("<4sII", b"fact", 4, len(data) // 4)
    body = b"WAVE" + struct.pack("<4sI", b"fmt ", len(fmt)) + fmt + fact
    body += struct.pack("<4sI", b"data", len(data)) + data
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_float_wav(path):
    with open(path, "rb") as wav:
        data = wav.read()
    position = 12
    while position + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, position)
        if chunk == b"data":
            return np.frombuffer(data, dtype="<f4", count=size // 4, offset=position + 8)
        position += 8 + size + (size & 1)
    sys.exit(f"{path}: no data chunk")


def tone(path):
    """A voice-like pulse train at 110 Hz: every harmonic up to 5 kHz at equal
    strength, so that the spectrogram shows the filter's response itself;
    peaks at half scale."""
    t = np.arange(int(RATE * STEP_SECONDS * (len(VOWELS) + 1))) / RATE
    f0 = 110.0
    pulses = np.zeros_like(t)
    for k in range(1, int(5000 / f0) + 1):
        pulses += np.cos(2 * np.pi * k * f0 * t)
    write_wav(path, 0.5 * pulses / np.max(np.abs(pulses)))


def steps(path):
    names = ["Off"] + VOWELS
    changes = [{"at": f"{i * STEP_SECONDS:g}s", "pin": "Vowel", "value": name}
               for i, name in enumerate(names)]
    with open(path, "w") as out:
        json.dump(changes, out, indent=1)


def impulses(wav_path, json_path):
    signal = np.zeros(SEGMENT * len(VOWELS))
    signal[::SEGMENT] = 1.0
    write_wav(wav_path, signal)
    changes = [{"at": i * SEGMENT, "pin": "Vowel", "value": name} for i, name in enumerate(VOWELS)]
    with open(json_path, "w") as out:
        json.dump(changes, out, indent=1)


def responses(wav_path, dat_path):
    rendered = read_float_wav(wav_path)
    frequencies = np.fft.rfftfreq(SEGMENT, 1 / RATE)
    keep = (frequencies >= 50) & (frequencies <= 10000)
    columns = [frequencies[keep]]
    for i in range(len(VOWELS)):
        spectrum = np.abs(np.fft.rfft(rendered[i * SEGMENT:(i + 1) * SEGMENT]))
        columns.append(20 * np.log10(np.maximum(spectrum[keep], 1e-6)))
    with open(dat_path, "w") as out:
        out.write("Hz " + " ".join(VOWELS) + "\n")
        np.savetxt(out, np.column_stack(columns), fmt="%.3f")


if __name__ == "__main__":
    commands = {"tone": tone, "steps": steps, "impulses": impulses, "responses": responses}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
