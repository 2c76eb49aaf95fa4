#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_frame_pass: frames and settings in the
layout frame_pass_entry.cpp decodes. Run from anywhere; the output is the
same every time."""
import math
import pathlib
import random
import struct

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "corpus" / "frame_pass"

SPECIAL = [0.0, -0.0, 1.0, 0.5, 0.2, 0.2005, -0.001, -0.01, 1000.0, 2.0,
           math.inf, -math.inf, math.nan]


def encode(width, height, size, kind, clip, threshold, pixels):
    data = struct.pack("<BBiiid", width, height, size, kind, clip, threshold)
    for pixel in pixels:
        data += struct.pack("<5f", *pixel)
    return data


def pixel(rng, special):
    def value():
        if special and rng.random() < 0.2:
            return rng.choice(SPECIAL)
        return rng.choice([0.0, 0.25, 0.5, 0.75, 1.0, rng.random()])
    colour = [value() for _ in range(3)]
    alpha = rng.choice([0.2, 0.4, 0.6, 0.8, 1.0, 0.0]) if not special else value()
    mask = rng.choice([0.0, 1.0, 1.0, -1.0, -0.0, 0.5])
    return colour + [alpha, mask]


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.glob("seed-*"):
        old.unlink()
    rng = random.Random(20240508)
    shapes = [(4, 4), (5, 3), (16, 16), (1, 16), (16, 1), (3, 3), (2, 2), (0, 5), (5, 0), (7, 9)]
    sizes = [1, 2, 3, 5, 8, 16, 2147483647, 0, -1]
    thresholds = [0.0, 0.5, -0.3, 1.0, math.nan]
    count = 0
    for kind in range(7):
        for size in sizes:
            width, height = rng.choice(shapes)
            clip = rng.choice([0, 1, 1, 2, -1])
            threshold = rng.choice(thresholds)
            special = rng.random() < 0.5
            pixels = [pixel(rng, special) for _ in range(width * height)]
            name = f"seed-type{kind}-size{size}-{width}x{height}"
            (OUT / name).write_bytes(encode(width, height, size, kind, clip, threshold, pixels))
            count += 1
    # The 3 x 3 frame with pixelSize 2, every pixel marked and opaque.
    opaque = [[0.1 * i, 0.5, 1.0 - 0.1 * i, 1.0, 1.0] for i in range(9)]
    for kind in (0, 3):
        (OUT / f"seed-three-by-three-type{kind}").write_bytes(encode(3, 3, 2, kind, 0, 0.0, opaque))
    print(f"wrote {count + 2} seeds to {OUT}")


if __name__ == "__main__":
    main()
