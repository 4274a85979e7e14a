#!/usr/bin/env python3
"""The LV2 bundle in hosts that no one here wrote, as its users run them.

  lv2info:  lists each plugin, mono and stereo, as a filter with its ports:
            audio in and out (the stereo plugin's left and right), the
            enabled switch (LV2's enabled designation, a toggle, on by
            default), the Vowel's range, default and scale points, the
            optional Glide's range; its description as lilv reads it
            (lv2info -p) holds the version VERSION maps to, the MIT licence
            and Glide's unit, ms.
  lv2apply: renders float WAV files through each plugin at several vowels,
            switch positions and sample rates (one sample per call: lv2apply
            runs the plugin a frame at a time), the stereo plugin with a
            different signal in each channel; each output's data chunk
            equals, bit for bit, that of modhost.exe rendering the same file
            through vowel_filter.dll with that vowel (Off where the switch is
            off) and --no-sleep, which filters each channel apart.
  jalv:     JACK's server with its dummy driver (no sound card), jalv running
            a plugin in its real-time thread with a vowel set on its command
            line and another typed at its prompt, a metronome into each of
            its inputs and its outputs recorded: sound comes out of each, and
            jalv exits cleanly.
  readme:   the README's sox and lv2apply commands, as a user copies them, on
            a 16-bit voice.wav and a 16-bit stereo song.wav that peak at
            -1.8 dBFS with a tone the vowel O raises past full scale: every
            file lv2apply writes holds float samples, the filtered ones past
            full scale, the switched-off one the float copy of the input to
            the bit.

Usage: lv2_hosts.py lv2info BUNDLES VERSION_FILE
       lv2_hosts.py lv2apply BUNDLES WINE_RUN MODHOST_EXE MODULE_DLL FOLDER
       lv2_hosts.py jalv BUNDLES FOLDER mono|stereo
       lv2_hosts.py readme BUNDLES README FOLDER
BUNDLES is the folder holding the bundle (LV2_PATH); FOLDER takes the files.
"""
import array
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import time
import wave

# The plugins' URIs (plugin/identifiers.h), their names and audio ports' symbols.
PLUGINS = {
    "mono": {"uri": "urn:teskar:vowel-filter:mono", "name": "Vowel Filter", "ins": ["in"], "outs": ["out"]},
    "stereo": {"uri": "urn:teskar:vowel-filter:stereo", "name": "Vowel Filter Stereo", "ins": ["in_l", "in_r"],
               "outs": ["out_l", "out_r"]},
}
VOWELS = ["Off", "A", "AE", "E", "EE", "ER", "I", "O", "OO", "U", "UH"]


def environment(bundles, **more):
    return dict(os.environ, LV2_PATH=bundles, **more)


def audio_port(symbol, direction):
    """What lv2info must show in an audio port's section."""
    name = {"in": "In", "out": "Out", "in_l": "In L", "in_r": "In R", "out_l": "Out L", "out_r": "Out R"}[symbol]
    return [f"Symbol: +{symbol}\n", f"Name: +{name}\n", "#AudioPort\n", f"#{direction}Port\n"]


# Each plugin's controls, after its audio ports: what lv2info must show in each one's section.
CONTROLS = [
    ["Symbol: +gain\n", "Name: +Enabled\n", "#ControlPort\n", "#InputPort\n",
     "Designation: +http://lv2plug.in/ns/lv2core#enabled\n", "Properties: +http://lv2plug.in/ns/lv2core#toggled\n",
     "Minimum: +0.000000\n", "Maximum: +1.000000\n", "Default: +1.000000\n"],
    ["Symbol: +vowel\n", "Name: +Vowel\n", "#ControlPort\n", "#InputPort\n", "Minimum: +0.000000\n",
     "Maximum: +10.000000\n", "Default: +1.000000\n", "Scale Points:\n", "lv2core#enumeration\n",
     "lv2core#integer\n"] + [f'\t{number} = "{name}"\n' for number, name in enumerate(VOWELS)],
    ["Symbol: +glide\n", "Name: +Glide\n", "#ControlPort\n", "#InputPort\n", "Minimum: +0.000000\n",
     "Maximum: +1000.000000\n", "Default: +0.000000\n", "Properties: +http://lv2plug.in/ns/lv2core#connectionOptional\n"],
]


def ports(plugin):
    """Port by port, in the order of their indices: what lv2info must show in its section."""
    return ([audio_port(symbol, "Input") for symbol in plugin["ins"]] +
            [audio_port(symbol, "Output") for symbol in plugin["outs"]] + CONTROLS)


def lv2_version(version):
    """LV2's minor and micro versions for the project's version: releases even, development builds odd."""
    match = re.fullmatch(r"1\.(\d+)\.(\d+)(-dev)?", version)
    minor, patch, development = int(match[1]), int(match[2]), match[3] is not None
    if not development:
        return 2 * minor + 2, 2 * patch
    return (2 * minor + 2, 2 * patch - 1) if patch > 0 else (2 * minor + 1, 0)


def check_lv2info(bundles, version_file):
    # LV2's own specifications too, so that lilv knows the plugin classes.
    env = environment(bundles + ":/usr/lib/lv2")
    with open(version_file) as f:
        version = f.readline().strip()
    minor, micro = lv2_version(version)
    faults = []
    for kind, plugin in PLUGINS.items():
        result = subprocess.run(["lv2info", plugin["uri"]], env=env, capture_output=True, text=True, timeout=60)
        print(result.stdout)
        sections = re.split(r"\n\tPort (\d+):\n", result.stdout)
        shown, shown_ports = sections[0], dict(zip(sections[1::2], sections[2::2]))
        if result.returncode != 0:
            faults.append(f"lv2info exited with {result.returncode} for the {kind} plugin: {result.stderr}")
        for expected in [f"Name: +{plugin['name']}\n", "Class: +Filter Plugin\n", "Author: +Teskar\n",
                         "Has latency: +no\n", "Optional Features: +http://lv2plug.in/ns/lv2core#hardRTCapable\n"]:
            if not re.search(expected, shown):
                faults.append(f"lv2info does not show {expected!r} for the {kind} plugin")
        expected_ports = ports(plugin)
        if len(shown_ports) != len(expected_ports):
            faults.append(f"lv2info shows {len(shown_ports)} ports for the {kind} plugin")
        for index, port in enumerate(expected_ports):
            for expected in port:
                if not re.search(expected, shown_ports.get(str(index), "")):
                    faults.append(f"lv2info does not show {expected!r} for port {index} of the {kind} plugin")
        # The description as lilv reads it: version and licence, which lv2info does not print.
        with tempfile.TemporaryDirectory() as folder:
            description_file = os.path.join(folder, "description.ttl")
            subprocess.run(["lv2info", "-p", description_file, plugin["uri"]], env=env, check=True,
                           capture_output=True, timeout=60)
            with open(description_file) as f:
                description = f.read()
        print(description)
        for expected in [f"lv2:minorVersion {minor} ;", f"lv2:microVersion {micro} ;", f'doap:revision "{version}"',
                         "doap:license <http://spdx.org/licenses/MIT> ;",
                         "<http://lv2plug.in/ns/extensions/units#unit> <http://lv2plug.in/ns/extensions/units#ms> ;"]:
            if expected not in description:
                faults.append(f"the description lilv reads of the {kind} plugin does not hold {expected!r}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def float_wav(path, rate, channels):
    """A 32-bit float WAV file (format 3), as sox writes one, of one list of samples a channel."""
    count = len(channels)
    data = array.array("f", [sample for frame in zip(*channels) for sample in frame]).tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHHH", 18, 3, count, rate, rate * 4 * count, 4 * count, 32, 0))
        f.write(b"fact" + struct.pack("<II", 4, len(channels[0])))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def float_data(path, channels):
    """A float WAV file's samples as their bit patterns, from its data chunk, interleaved."""
    with open(path, "rb") as f:
        riff = f.read()
    if riff[:4] != b"RIFF" or riff[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    position, encoding, data = 12, None, None
    while position + 8 <= len(riff):
        chunk, size = riff[position:position + 4], struct.unpack_from("<I", riff, position + 4)[0]
        body = riff[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, count, _, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]  # the extensible layout's subformat
            encoding = (tag, count, bits)
        elif chunk == b"data":
            data = body
        position += 8 + size + (size & 1)
    if encoding != (3, channels, 32) or data is None:
        raise ValueError(f"{path}: not {channels}-channel 32-bit float WAV data ({encoding})")
    return array.array("I", data)


def signal(kind, rate):
    """One second: noise of exact floats, or a 110 Hz pulse train whose decay runs into subnormal values."""
    if kind == "noise":
        generator = random.Random(23)
        return [generator.randrange(-2**23, 2**23) / 2**23 for _ in range(rate)]
    period = rate // 110
    return [1.0 if i % period == 0 else 0.0 for i in range(rate)]


# Plugin, signals (one a channel), sample rate, vowel, enabled switch, glide:
# on, the module's render with the vowel; off, its render with the vowel Off
# (the input, bit for bit). Controls that hold still from the first run on
# glide nowhere, whatever the glide.
LV2APPLY_CASES = [("mono", ["noise"], 44100, "A", 1, 0), ("mono", ["pulses"], 48000, "EE", 1, 0),
                  ("mono", ["noise"], 96000, "O", 0, 0), ("mono", ["pulses"], 44100, "UH", 0.5, 0),
                  ("mono", ["noise"], 48000, "Off", 1, 0), ("mono", ["pulses"], 96000, "ER", 1, 0),
                  ("mono", ["noise"], 44100, "U", 1, 30), ("mono", ["pulses"], 48000, "I", 0, 30),
                  ("stereo", ["noise", "pulses"], 44100, "O", 1, 0), ("stereo", ["pulses", "noise"], 48000, "AE", 1, 30),
                  ("stereo", ["noise", "pulses"], 96000, "E", 0, 0)]


def check_lv2apply(bundles, wine_run, modhost_exe, module_dll, folder):
    os.makedirs(folder, exist_ok=True)
    failures = 0
    for kind, signals, rate, vowel, enabled, glide in LV2APPLY_CASES:
        name = f"{kind}-{'-'.join(signals)}-{rate}-{vowel}-{enabled}-{glide}"
        source, by_lv2apply, by_modhost = (os.path.join(folder, f"{name}{suffix}.wav")
                                           for suffix in ("", "-lv2apply", "-modhost"))
        float_wav(source, rate, [signal(s, rate) for s in signals])
        for output in (by_lv2apply, by_modhost):
            if os.path.exists(output):
                os.remove(output)
        subprocess.run(["lv2apply", "-i", source, "-o", by_lv2apply, "-c", "vowel", str(VOWELS.index(vowel)),
                        "-c", "gain", str(enabled), "-c", "glide", str(glide), PLUGINS[kind]["uri"]],
                       env=environment(bundles), check=True, timeout=120)
        heard = vowel if enabled > 0 else "Off"
        subprocess.run([wine_run, modhost_exe, "process", module_dll, source, by_modhost, "--pin", f"Vowel={heard}",
                        "--no-sleep", "--float", "-q"], check=True, timeout=600)
        rendered, expected = float_data(by_lv2apply, len(signals)), float_data(by_modhost, len(signals))
        differing = sum(a != b for a, b in zip(rendered, expected)) + abs(len(rendered) - len(expected))
        print(f"lv2apply against modhost.exe, {kind} plugin, {' and '.join(signals)} at {rate} Hz, vowel {vowel}, "
              f"enabled {enabled}, glide {glide}: {len(expected)} samples compared, {differing} differ")
        failures += differing != 0 or len(expected) != rate * len(signals)
    return 1 if failures else 0


def peaks(path):
    """The largest magnitude in each channel of a 16-bit WAV file, as a fraction of full scale."""
    with wave.open(path) as recording:
        channels = recording.getnchannels()
        samples = array.array("h", recording.readframes(recording.getnframes()))
    return [max((abs(s) for s in samples[c::channels]), default=0) / 32768 for c in range(channels)]


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def check_jalv(bundles, folder, kind):
    plugin = PLUGINS[kind]
    os.makedirs(folder, exist_ok=True)
    server, client = f"vowel-filter-test-{os.getpid()}", "vowel_filter_test"
    # Clients reach this server alone and never start one of their own.
    env = environment(bundles, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1")
    recording = os.path.join(folder, f"jalv-{kind}-recording.wav")
    jalv_out, jalv_err = (os.path.join(folder, f"jalv-{kind}.{stream}") for stream in ("out", "err"))
    started = []

    def start(command, **options):
        process = subprocess.Popen(command, env=env, stdin=options.pop("stdin", subprocess.DEVNULL), **options)
        started.append(process)
        return process

    def ports():
        result = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=10)
        return result.stdout.split("\n")

    try:
        start(["jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["jack_wait", "-w", "-t", "20"], env=env, check=True, timeout=30, stdout=subprocess.DEVNULL)
        with open(jalv_out, "w") as out, open(jalv_err, "w") as err:
            jalv = start(["jalv", "-n", client, "-x", "-c", "vowel=7", plugin["uri"]], stdin=subprocess.PIPE,
                         stdout=out, stderr=err, text=True)
        if not wait_for(lambda: all(f"{client}:{symbol}" in ports() for symbol in plugin["outs"]), 20):
            print("jalv's ports did not appear")
            return 1
        start(["jack_metro", "-n", "metronome", "-b", "300", "-D", "50"],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: "metronome:300_bpm" in ports(), 20):
            print("the metronome's port did not appear")
            return 1
        for symbol in plugin["ins"]:
            subprocess.run(["jack_connect", "metronome:300_bpm", f"{client}:{symbol}"], env=env, check=True,
                           timeout=10)
        if os.path.exists(recording):
            os.remove(recording)
        subprocess.run(["jack_rec", "-f", recording, "-d", "2"] + [f"{client}:{symbol}" for symbol in plugin["outs"]],
                       env=env, check=True, timeout=30, stdout=subprocess.DEVNULL)
        jalv.stdin.write("vowel = 3\n")
        jalv.stdin.flush()
        time.sleep(1)
        jalv.stdin.close()  # the end of its input ends jalv
        code = jalv.wait(timeout=20)
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    with open(jalv_out) as out, open(jalv_err) as err:
        said, complained = out.read(), err.read()
    print(said + complained)
    faults = []
    if code != 0:
        faults.append(f"jalv exited with {code}")
    if re.search("error|fail", complained, re.IGNORECASE):
        faults.append("jalv reported an error")
    for setting in ("vowel = 7.000000", "vowel = 3.000000"):
        if setting not in said:
            faults.append(f"jalv did not show {setting}")
    loudest = peaks(recording)
    print(f"jalv's {kind} output, recorded for 2 s: peaks {', '.join(f'{p:.3f}' for p in loudest)} of full scale")
    if len(loudest) != len(plugin["outs"]) or not all(p > 0.01 for p in loudest):
        faults.append("no sound came out of one of jalv's outputs")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def readme_commands(readme):
    """The sox and lv2apply lines of the README's example of Debian's LV2 hosts, without their comments."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    block = text[text.index("try it with Debian's LV2 hosts"):].split("\n\n")[1]
    lines = [line.strip().split("  #")[0].strip() for line in block.splitlines()]
    return [line for line in lines if line.startswith(("sox ", "lv2apply "))]


def check_readme(bundles, readme, folder):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    rate, level = 44100, 10 ** (-1.8 / 20)
    with wave.open(os.path.join(folder, "voice.wav"), "wb") as voice:
        voice.setnchannels(1)
        voice.setsampwidth(2)
        voice.setframerate(rate)
        tone = [round(32767 * level * math.sin(2 * math.pi * 560 * i / rate)) for i in range(rate)]
        voice.writeframes(array.array("h", tone).tobytes())
    with wave.open(os.path.join(folder, "song.wav"), "wb") as song:
        song.setnchannels(2)
        song.setsampwidth(2)
        song.setframerate(rate)
        song.writeframes(array.array("h", [sample for sample in tone for _ in range(2)]).tobytes())
    commands = readme_commands(readme)
    faults = [] if any(" -c vowel 7 " in c for c in commands) else ["no lv2apply command with the vowel O"]
    for command in commands:
        print(f"$ {command}")
        subprocess.run(["bash", "-c", command], cwd=folder, env=environment(os.path.abspath(bundles)), check=True,
                       timeout=120)
    for command in commands:
        if not command.startswith("lv2apply "):
            continue
        words = command.split()
        source, output = (os.path.join(folder, words[words.index(option) + 1]) for option in ("-i", "-o"))
        channels = 2 if words[-1].endswith(":stereo") else 1
        try:
            samples = float_data(output, channels)
        except ValueError as error:
            faults.append(f"{error}: integer samples past full scale wrap")
            continue
        values = array.array("f", samples.tobytes())
        loudest = max(abs(v) for v in values)
        print(f"{os.path.basename(output)}: float, peak {loudest:.3f}")
        if " -c vowel 7 " in command and not loudest > 1.0:
            faults.append(f"{output}: the vowel O leaves the tone at {loudest:.3f}, not past full scale")
        if " -c gain 0 " in command and samples != float_data(source, channels):
            faults.append(f"{output}: switched off, it is not its input")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    case, arguments = sys.argv[1], sys.argv[2:]
    sys.exit({"lv2info": check_lv2info, "lv2apply": check_lv2apply, "jalv": check_jalv,
              "readme": check_readme}[case](*arguments))
