#!/usr/bin/python3
"""modhost.exe under wine, as a user meets it from a shell: interrupts, pipes,
names, full devices and the exit codes each ends with.

Usage: modhost_exe.py WINE_RUN MODHOST DLL FOLDER CASE
where CASE is one of the functions named in CASES; FOLDER is emptied first.
Each case prints what it checked and exits 1 with the failures it found.
"""
import json
import os
import pathlib
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

import numpy

WINE_RUN, MODHOST, DLL, FOLDER = (str(pathlib.Path(path).resolve()) for path in sys.argv[1:5])
FOLDER = pathlib.Path(FOLDER)
CASE = sys.argv[5]
failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what)
    if not condition:
        failures.append(what)


def modhost(*args, stdout=subprocess.PIPE, **options):
    """Runs modhost.exe to its end; its exit code and standard output and error as bytes."""
    run = subprocess.run([WINE_RUN, MODHOST, *map(str, args)], stdout=stdout, stderr=subprocess.PIPE, timeout=600,
                         **options)
    return run.returncode, run.stdout, run.stderr


def start(*args, **options):
    return subprocess.Popen([WINE_RUN, MODHOST, *map(str, args)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, **options)


def wav_header(channels, frames, rate=44100):
    """A 32-bit float WAV header for `frames` frames, as sox writes it."""
    data = frames * channels * 4
    fmt = struct.pack("<HHIIHHH", 3, channels, rate, rate * channels * 4, channels * 4, 32, 0)
    return (b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + data) + b"WAVE" + b"fmt " + struct.pack("<I", 18) + fmt +
            b"fact" + struct.pack("<II", 4, frames) + b"data" + struct.pack("<I", data))


def noise(channels, frames, seed=1):
    return numpy.random.default_rng(seed).uniform(-0.5, 0.5, channels * frames).astype("<f4")


def data_chunk(wav):
    """The data chunk's declared size and its bytes, to the end of `wav`."""
    at = 12
    while wav[at:at + 4] != b"data":
        at += 8 + struct.unpack("<I", wav[at + 4:at + 8])[0]
    return struct.unpack("<I", wav[at + 4:at + 8])[0], wav[at + 8:]


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def read_some(stream, count, seconds):
    """Up to `count` bytes of `stream` that arrive within `seconds`."""
    got = b""
    deadline = time.monotonic() + seconds
    while len(got) < count and time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.1)
        if ready:
            chunk = os.read(stream.fileno(), count - len(got))
            if not chunk:
                break
            got += chunk
    return got


def interrupt():
    """Ctrl-C, as a terminal sends it (SIGINT to the process), while modhost
    renders standard input into a file: exit 130, and neither the partial
    file nor the output is left. SIGTERM, which wine does not turn into a
    console event, ends the process at once: the system removes the partial
    file all the same. Once the output is complete under its final name,
    Ctrl-C ends modhost with 0 and the output stays."""
    frames = 44100 * 60
    for sig, expected in ((signal.SIGINT, 130), (signal.SIGTERM, -signal.SIGTERM)):
        out = FOLDER / f"out_{sig.name}.wav"
        process = start("process", DLL, "-", out, "--block-size", "256", cwd=FOLDER)
        process.stdin.write(wav_header(1, frames) + noise(1, 44100).tobytes())
        process.stdin.flush()
        # The partial file beside the output: the render is under way.
        began = wait_for(lambda: any(FOLDER.iterdir()), 60)
        check(began, f"{sig.name}: a partial file appears while the render waits for its input")
        os.kill(process.pid, sig)
        try:
            _, err = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate()
        check(process.returncode == expected, f"{sig.name}: exit {process.returncode}, expected {expected}")
        if sig == signal.SIGINT:
            check(err.endswith(b"modhost: interrupted\n"), f"SIGINT: says it was interrupted: {err!r}")
        # A process that dies by a signal has its handles closed by the
        # wineserver once it notices, a moment after the exit status is in
        # (longer on a busy machine).
        wait_for(lambda: not any(FOLDER.iterdir()), 60)
        left = sorted(p.name for p in FOLDER.iterdir())
        check(left == [], f"{sig.name}: nothing is left in the output's folder: {left}")

    # Interrupted while it writes standard output; the input sent fits the
    # pipe, and so does the output, which the test reads only in part.
    process = start("process", DLL, "-", "-")
    process.stdin.write(wav_header(1, frames) + noise(1, 4096).tobytes())
    process.stdin.flush()
    check(len(read_some(process.stdout, 4096, 60)) == 4096, "standard output: the render is under way")
    os.kill(process.pid, signal.SIGINT)
    try:
        process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
    check(process.returncode == 130, f"standard output: exit {process.returncode} after SIGINT, expected 130")

    # Interrupted once the output has its final name, while modhost writes
    # the warnings for automation past the input's end into a pipe that this
    # test reads only then: the output is complete, exit 0.
    source = pathlib.Path(DLL).parent / "host_test_files" / "s16_1ch.wav"
    late = [{"at": 10 ** 6, "pin": "Vowel", "value": "A"}] * 20000
    (FOLDER / "late.json").write_text(json.dumps(late))
    out = FOLDER / "complete.wav"
    process = start("process", DLL, source, out, "--automation", FOLDER / "late.json", "-q")
    done = wait_for(lambda: sorted(p.name for p in FOLDER.iterdir()) == ["complete.wav", "late.json"], 120)
    check(done, "the output has its final name, and the warnings fill the pipe")
    os.kill(process.pid, signal.SIGINT)
    try:
        _, err = process.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
    check(process.returncode == 0, f"interrupted once the output is complete: exit {process.returncode}, expected 0")
    check(b"modhost: interrupted; the output is complete\n" in err, f"says the output is complete: {err[-80:]!r}")
    check(out.read_bytes() == source.read_bytes(), "the output is complete, and stays")


def stream():
    """Standard output takes the render as it goes, under the header sox
    writes to a pipe: the first blocks arrive while the input is still open.
    A header of more channels than a render takes is refused at once."""
    frames = 44100 * 4
    samples = noise(2, frames)
    process = start("process", DLL, "-", "-", "-q")
    header = wav_header(2, frames)
    process.stdin.write(header + samples[:2 * 4096].tobytes())  # four blocks, which the pipe holds
    process.stdin.flush()
    first = read_some(process.stdout, 4096, 120)
    check(len(first) == 4096, f"the output's first 4096 bytes arrive before the input ends ({len(first)} did)")
    # The rest from a thread of its own while this one reads: either pipe may fill.
    writer = threading.Thread(target=lambda: (process.stdin.write(samples[2 * 4096:].tobytes()), process.stdin.close()))
    writer.start()
    rest = process.stdout.read()
    writer.join()
    err = process.stderr.read()
    process.wait(timeout=120)
    check(process.returncode == 0, f"exit {process.returncode}: {err!r}")
    size, data = data_chunk(first + rest)
    check(size == 0x7FFFF000 // 8 * 8, f"the data size is sox's for a pipe: {size:#x}")
    check(data == samples.tobytes(), "the samples pass through bit for bit (Vowel Off)")

    # Into a file on disk, standard output gets the real sizes.
    with open(FOLDER / "redirected.wav", "wb") as out:
        code, _, _ = modhost("process", DLL, "-", "-", "-q", input=header + samples.tobytes(), stdout=out)
    size, data = data_chunk((FOLDER / "redirected.wav").read_bytes())
    check(code == 0 and size == len(samples) * 4, f"redirected to a file: exit {code}, data size {size}")

    # A 44-byte header that declares 32767 channels of 16-bit PCM and no
    # samples: refused before any instance is made.
    channels = 32767
    fmt = struct.pack("<HHIIHH", 1, channels, 44100, 44100 * channels * 2, channels * 2, 16)
    many = b"RIFF" + struct.pack("<I", 36) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", 0)
    code, out, err = modhost("process", DLL, "-", "-", input=many)
    check(code == 5 and out == b"" and err == b"modhost: standard input: 32767 channels; modhost renders at most 64, "
                                               b"with a module instance each\n", f"32767 channels: exit {code}, {err!r}")


def append():
    """Standard output redirected with >> into a file, empty or holding bytes
    already: those bytes stay. cmd's >> hands modhost a file it may write
    anywhere, and the header it wrote after them gets the real sizes; a POSIX
    shell's >> opens the file for appending, where every write goes to the
    end (wine's handle says it may write anywhere all the same), and the
    header keeps the open length, which sox and modhost read to the end."""
    source = pathlib.Path(DLL).parent / "host_test_files" / "s16_1ch_to_file.wav"
    shutil.copy(source, FOLDER / "in.wav")
    shutil.copy(DLL, FOLDER / "module.dll")
    shutil.copy(MODHOST, FOLDER)
    samples = data_chunk(source.read_bytes())[1]
    for shell in ("cmd", "sh"):
        for earlier in (b"bytes the file held before\n", b""):
            name = f"{shell} >> {'an empty file' if not earlier else 'a file with bytes'}"
            out = FOLDER / f"{shell}{len(earlier)}.wav"
            out.write_bytes(earlier)
            if shell == "cmd":
                command = [WINE_RUN, "cmd", "/c",
                           f"{pathlib.Path(MODHOST).name} process module.dll in.wav - -q >> {out.name}"]
            else:
                command = ["sh", "-c", '"$0" "$1" process module.dll in.wav - -q >> "$2"', WINE_RUN, MODHOST, out.name]
            code = subprocess.run(command, cwd=FOLDER, stderr=subprocess.PIPE, timeout=600).returncode
            wav = out.read_bytes()
            size, data = data_chunk(wav[len(earlier):]) if wav.startswith(earlier) else (None, b"")
            check(code == 0 and wav.startswith(earlier), f"{name}: exit {code}, the earlier bytes stay")
            expected = len(samples) if shell == "cmd" else 0x7FFFF000 // 2 * 2
            check(size == expected and data == samples,
                  f"{name}: {len(wav)} bytes, data size {size}, expected {expected}, and the samples alone "
                  f"({len(samples)} bytes) after the header")
            if not earlier:
                played = subprocess.run(["sox", "-V1", out, "-t", "s16", "-"], capture_output=True).stdout
                check(played == samples, f"{name}: sox plays the samples alone ({len(played)} bytes)")


def sox_pipe():
    """sox writing into a pipe that modhost.exe reads: the data sizes sox puts
    there for frames that do not divide 0x7FFFF000 are read as open lengths."""
    formats = [("signed-integer", 24, 1), ("signed-integer", 16, 3), ("floating-point", 32, 3),
               ("signed-integer", 32, 3)]
    for encoding, bits, channels in formats:
        name = f"{encoding}_{bits}_{channels}ch"
        signal_args = ["-D", "-n", "-r", "44100", "-e", encoding, "-b", str(bits), "-c", str(channels)]
        subprocess.run(["sox", *signal_args, FOLDER / f"{name}_file.wav", "synth", "0.5", "sine", "440"], check=True)
        sox = subprocess.Popen(["sox", *signal_args, "-t", "wav", "-", "synth", "0.5", "sine", "440"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        code, _, err = modhost("process", DLL, "-", FOLDER / f"{name}.wav", "-q", stdin=sox.stdout)
        sox.wait()
        check(code == 0, f"{name}: exit {code}: {err!r}")
        if code == 0:
            expected = data_chunk((FOLDER / f"{name}_file.wav").read_bytes())[1]
            got = data_chunk((FOLDER / f"{name}.wav").read_bytes())[1]
            same = got == expected if bits != 32 else len(got) == len(expected)
            check(same, f"{name}: every frame sox wrote is rendered")


def names():
    """Names beyond the ANSI code page: arguments, files, the DLL, the
    automation file and the validator's child process; messages in UTF-8."""
    source = pathlib.Path(DLL).parent / "host_test_files" / "s16_1ch.wav"
    (FOLDER / "in").mkdir()
    module = FOLDER / "módulo ✓.dll"
    shutil.copy(DLL, module)
    shutil.copy(source, FOLDER / "in" / "ünïcødé ✓.wav")
    shutil.copy(source, FOLDER / "日本.wav")
    (FOLDER / "steps ✓.json").write_text('[{"at": "10ms", "pin": "Vowel", "value": "A"}]')
    os.chdir(FOLDER)
    code, out, err = modhost("info", module.name)
    check(code == 0 and b"Nolvar_Vowel_Filter" in out, f"info on a DLL named with ✓: exit {code} {err!r}")
    code, _, err = modhost("process", module.name, "in/ünïcødé ✓.wav", "out ✓.wav", "-q")
    check(code == 0, f"process in/ünïcødé ✓.wav: exit {code} {err!r}")
    check((FOLDER / "out ✓.wav").exists() and (FOLDER / "out ✓.wav").read_bytes() == source.read_bytes(),
          "out ✓.wav is the input, bypassed")
    code, _, err = modhost("process", module.name, "日本.wav", "日本 out.wav", "--automation", "steps ✓.json", "-q")
    check(code == 0 and (FOLDER / "日本 out.wav").exists(), f"process 日本.wav with steps ✓.json: exit {code} {err!r}")
    code, _, err = modhost("process", module.name, "in/café ✗.wav", "x.wav")
    check(code == 5 and err == "modhost: in/café ✗.wav: no such file\n".encode(),
          f"a missing café ✗.wav is named in UTF-8: exit {code} {err!r}")
    code, out, err = modhost("validate", module.name, "--strictness", "1", "--only", "Identity")
    check(code == 0 and "modhost validate módulo ✓.dll".encode() in out and b"1 passed, 0 failed" in out,
          f"validate, whose child process takes the name: exit {code} {err!r}")


def long_names():
    """Names as long as the system takes, and longer: the exit code of the
    input or the output, never an internal error."""
    source = pathlib.Path(DLL).parent / "host_test_files" / "s16_1ch.wav"
    longest = "n" * 251 + ".wav"  # 255 bytes, the longest name the file system here takes
    code, _, err = modhost("process", DLL, source, FOLDER / longest, "-q")
    check(code == 0 and (FOLDER / longest).exists(), f"an output named with 255 bytes: exit {code} {err!r}")
    check(sorted(p.name for p in FOLDER.iterdir()) == [longest], "and nothing beside it")
    too_long = FOLDER / ("o" * 300 + ".wav")
    code, _, err = modhost("process", DLL, source, too_long)
    check(code == 9 and err.startswith(f"modhost: {too_long}".encode()), f"a longer output: exit {code} {err[:60]!r}")
    too_long = FOLDER / ("i" * 300 + ".wav")
    code, _, err = modhost("process", DLL, too_long, FOLDER / "out.wav")
    check(code == 5 and err.startswith(f"modhost: {too_long}".encode()), f"a longer input: exit {code} {err[:60]!r}")


def full_device():
    """Standard output on a full device (/dev/full): exit 9 for every command."""
    source = pathlib.Path(DLL).parent / "host_test_files" / "s16_1ch.wav"
    commands = [["info", DLL], ["info", DLL, "--json"], ["--help"], ["process", DLL, source, "-", "-q"],
                ["validate", DLL, "--strictness", "1", "--only", "Identity"]]
    for command in commands:
        with open("/dev/full", "wb") as full:
            code, _, err = modhost(*command, stdout=full)
        check(code == 9 and err.endswith(b"standard output: cannot be written\n"),
              f"{' '.join(map(str, command[:1] + command[2:]))}: exit {code} {err!r}")


def validate_unloadable():
    """modhost validate on a module its tests cannot load: one error line
    (the child process that tried says nothing of its own), and with --json a
    document that says what failed."""
    words = FOLDER / "words.dll"
    words.write_text("These are words, not a DLL.")
    cases = [("absent.dll", 3, "absent.dll: no such file"),
             (words, 3, f"{words}: not a 32-bit Windows DLL"),
             (pathlib.Path(DLL).parent / "not_a_module.dll", 4, "not a module library")]
    for module, expected, message in cases:
        code, out, err = modhost("validate", module)
        lines = err.decode().splitlines()
        check(code == expected and out == b"" and len(lines) == 1 and message in lines[0],
              f"validate {pathlib.Path(module).name}: exit {code}, out {out[:60]!r}, err {err!r}")
        code, out, err = modhost("validate", module, "--json")
        try:
            document = json.loads(out)
        except ValueError:
            document = {}
        check(code == expected and message in document.get("error", "") and len(err.splitlines()) == 1,
              f"validate {pathlib.Path(module).name} --json: exit {code}, out {out[:80]!r}")


CASES = {f.__name__: f for f in (interrupt, stream, append, sox_pipe, names, long_names, full_device,
                                  validate_unloadable)}

if __name__ == "__main__":
    shutil.rmtree(FOLDER, ignore_errors=True)
    FOLDER.mkdir(parents=True)
    CASES[CASE]()
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)
