#!/usr/bin/python3
"""An independent model of the vowel filter's output, written from its arithmetic
rules rather than from the C++ code: it prints the table of golden render hashes
(golden_renders.h). Python floats are doubles; f32() rounds to single precision
exactly where the filter stores a float. The sine and cosine are correctly
rounded: evaluated by mpmath at 300 bits and rounded to the nearest double.

Usage: tests/support/reference_model.py > tests/support/golden_renders.h
"""
import math
import struct

from mpmath import mp, mpf

mp.prec = 300

FORMANTS = [
    (730, 1090, 2440), (660, 1720, 2410), (530, 1840, 2480), (260, 3500, 3800),
    (490, 1350, 1690), (390, 1990, 2550), (570, 840, 2410), (300, 870, 2440),
    (440, 1020, 2240), (520, 1990, 2550),
]
RATES = [7000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0]
LENGTH = 4096


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


ANGULAR = f32(6.28)
Q = 2.0


def sin_rounded(x):
    return float(mp.sin(mpf(x)))  # float() rounds to nearest


def cos_rounded(x):
    return float(mp.cos(mpf(x)))


def section(formant, rate):
    """(b0, b1, b2, a1, a2) of one band-pass section; all zero when muted."""
    wd = ANGULAR * formant / rate
    if wd >= math.pi:
        return (0.0, 0.0, 0.0, 0.0, 0.0)
    w = f32(wd)
    sin_w = f32(sin_rounded(wd))
    cos_w = f32(cos_rounded(w))
    alpha = f32(sin_w / (2.0 * Q))
    big_b0, big_b1, big_b2 = f32(Q * alpha), 0.0, f32(-Q * alpha)
    big_a0, big_a1, big_a2 = f32(1.0 + alpha), f32(-2.0 * cos_w), f32(1.0 - alpha)
    return tuple(f32(c / big_a0) for c in (big_b0, big_b1, big_b2, big_a1, big_a2))


def render(vowel, rate, signal):
    if vowel == 0:
        return list(signal)
    sections = [section(f, rate) for f in FORMANTS[vowel - 1]]
    memories = [[0.0, 0.0, 0.0, 0.0] for _ in sections]  # x1, x2, y1, y2
    out = []
    for x in signal:
        outputs = []
        for (b0, b1, b2, a1, a2), m in zip(sections, memories):
            y = x * b0
            y += b1 * m[0]
            y += b2 * m[1]
            y -= a1 * m[2]
            y -= a2 * m[3]
            y = f32(y)
            m[1], m[0], m[3], m[2] = m[0], x, m[2], y
            outputs.append(y)
        total = outputs[0]
        total = f32(outputs[1] + total)
        total = f32(outputs[2] + total)
        out.append(f32(total / 2.0))
    return out


def signal(kind):
    if kind == "Impulse":
        return [1.0] + [0.0] * (LENGTH - 1)
    state, samples = 12345, []
    for _ in range(LENGTH):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        samples.append(f32((state >> 8) * (1.0 / 8388608.0) - 1.0))
    return samples


def fnv1a(samples):
    h = 2166136261
    for byte in b"".join(struct.pack("<f", s) for s in samples):
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def main():
    print("#pragma once")
    print("// Made by reference_model.py; do not edit by hand.")
    print('#include "tests/support/golden_render.h"')
    print()
    print("inline const GoldenRender goldenRenders[] = {")
    for kind in ("Impulse", "Noise"):
        samples = signal(kind)
        for vowel in range(11):
            for rate in RATES:
                print(f"    {{{vowel}, {rate:.1f}f, TestSignal::{kind}, "
                      f"0x{fnv1a(render(vowel, rate, samples)):08X}u}},")
    print("};")


if __name__ == "__main__":
    main()
