#!/usr/bin/python3
"""A render with the module's sleep granted sounds the same as one without.

Renders three sox-made files through vowel_filter.dll with modhost.exe, once
as a user runs it (sleep granted) and once with --no-sleep, and compares the
two outputs sample by sample: they may differ only where the input holds
still, in samples of magnitude 0.0001 or less on both sides. The cases are
inputs that stream quietly and then loudly, with no status change between:

- 16-bit: a tone, 1.5 s of sox's dithered silence (about 1 LSB), a tone;
- float: 1 s of hiss at 0.0001, then a 2 s tone at 0.5, Vowel A;
- float: 2048 loud samples, 1024 samples of noise at 0.00001, then a sine,
  Vowel Off, in blocks of 1024 (the quiet gap ends inside a block).

Usage: sleep_renders.py WINE_RUN MODHOST DLL FOLDER
"""
import pathlib
import subprocess
import sys

import numpy

QUIET = 0.0001


def sox(*args):
    subprocess.run(["sox", *args], check=True)


def samples(path):
    raw = subprocess.run(["sox", str(path), "-t", "f32", "-"], check=True, capture_output=True).stdout
    return numpy.frombuffer(raw, dtype="<f4")


def make_inputs(folder):
    # The rate goes on the null input too: sox would otherwise make samples at
    # 48000 Hz and resample them, and sample counts would not hold.
    pcm16 = ["-r", "44100", "-c", "1", "-e", "signed-integer", "-b", "16"]
    sox("-r", "44100", "-n", *pcm16, folder / "tone1.wav", "synth", "1", "sine", "330", "vol", "0.4")
    sox("-r", "44100", "-n", *pcm16, folder / "dither.wav", "synth", "1.5", "sine", "440", "vol", "0.00001")
    sox("-r", "44100", "-n", *pcm16, folder / "tone2.wav", "synth", "1", "sine", "550", "vol", "0.4")
    sox(folder / "tone1.wav", folder / "dither.wav", folder / "tone2.wav", folder / "dithered_gap.wav")

    f32 = ["-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32"]
    sox("-r", "44100", "-n", *f32, folder / "hiss.wav", "synth", "1", "whitenoise", "vol", str(QUIET))
    sox("-r", "44100", "-n", *f32, folder / "tone.wav", "synth", "2", "sine", "440", "vol", "0.5")
    sox(folder / "hiss.wav", folder / "tone.wav", folder / "hiss_then_tone.wav")

    sox("-r", "44100", "-n", *f32, folder / "loud.wav", "synth", "2048s", "sine", "440", "vol", "0.5")
    sox("-r", "44100", "-n", *f32, folder / "gap.wav", "synth", "1024s", "whitenoise", "vol", "0.00001")
    sox("-r", "44100", "-n", *f32, folder / "sine.wav", "synth", "1", "sine", "300", "vol", "0.5")
    sox(folder / "loud.wav", folder / "gap.wav", folder / "sine.wav", folder / "gap_in_block.wav")


CASES = [
    # input, modhost options, where the input is loud again after its quiet part
    ("dithered_gap", ["--pin", "Vowel=A"], 2.5),
    ("hiss_then_tone", ["--pin", "Vowel=A"], 1.0),
    ("gap_in_block", ["--pin", "Vowel=Off", "--block-size", "1024"], 3072 / 44100),
]


def main():
    wine_run, modhost, dll, folder = sys.argv[1:5]
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    make_inputs(folder)
    failures = []
    for name, options, loud_from in CASES:
        source = folder / f"{name}.wav"
        outputs = {}
        for mode, extra in (("sleep", []), ("no_sleep", ["--no-sleep"])):
            output = folder / f"{name}-{mode}.wav"
            command = [wine_run, modhost, "process", dll, str(source), str(output), "--overwrite", "-q",
                       *options, *extra]
            subprocess.run(command, check=True)
            outputs[mode] = samples(output)
        given = samples(source)
        slept, awake = outputs["sleep"], outputs["no_sleep"]
        if not (len(given) == len(slept) == len(awake)):
            failures.append(f"{name}: lengths {len(given)}, {len(slept)}, {len(awake)}")
            continue
        differ = numpy.flatnonzero(slept.view("<u4") != awake.view("<u4"))
        still = numpy.concatenate(([given[0] == 0.0], given[1:] == given[:-1]))
        allowed = still & (numpy.abs(slept) <= QUIET) & (numpy.abs(awake) <= QUIET)
        wrong = differ[~allowed[differ]]
        if wrong.size:
            i = wrong[0]
            failures.append(f"{name}: {wrong.size} samples differ beyond the quiet ones, the first at "
                            f"{i}: {slept[i]} with sleep granted, {awake[i]} without")
        start = int(loud_from * 44100) + 2048
        rms = {mode: float(numpy.sqrt(numpy.mean(numpy.square(out[start:], dtype=numpy.float64))))
               for mode, out in outputs.items()}
        if rms["no_sleep"] < 0.05:
            failures.append(f"{name}: the render is not loud after the quiet part (RMS {rms['no_sleep']:.6f})")
        print(f"{name}: {differ.size} samples differ; after the quiet part RMS {rms['sleep']:.4f} "
              f"with sleep granted, {rms['no_sleep']:.4f} without")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
