#!/usr/bin/env python3
"""Shows that Filter.apply releases the interpreter lock: two threads, each
filtering its own large frame with its own filter, against one thread
filtering one. With the lock released the two take about the time of one.

    PYTHONPATH=build/python python3 bench/python_threads.py [--size 3840x2160] [--repeat 5]

Figures mean something only on an otherwise idle machine with two free cores.
"""

import argparse
import statistics
import threading
import time

import numpy as np

import pixamo


def frame(rng, width, height):
    rgba = rng.random((height, width, 4), dtype=np.float32)
    mask = (rng.random((height, width)) > 0.5).astype(np.float32)
    return rgba, mask


def seconds(filters, frames):
    """Wall time of every filter applied to its frame, each in its own thread."""
    threads = [threading.Thread(target=f.apply, args=pair) for f, pair in zip(filters, frames)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", default="3840x2160", help="frame size, WIDTHxHEIGHT")
    parser.add_argument("--repeat", type=int, default=5, help="runs of each case; the median is shown")
    parser.add_argument("--type", default="average", help="filter type")
    args = parser.parse_args()
    width, height = map(int, args.size.lower().split("x"))

    rng = np.random.default_rng(1)
    frames = [frame(rng, width, height), frame(rng, width, height)]
    base = pixamo.Plugin().filter(size=16, type=args.type)
    filters = [base, base.copy()]
    seconds(filters[:1], frames[:1])  # warm-up: pages touched, code loaded

    one = statistics.median(seconds(filters[:1], frames[:1]) for _ in range(args.repeat))
    two = statistics.median(seconds(filters, frames) for _ in range(args.repeat))
    print(f"{width}x{height}, type {args.type}, median of {args.repeat}:")
    print(f"  one thread, one frame:   {one * 1000:8.1f} ms")
    print(f"  two threads, two frames: {two * 1000:8.1f} ms  ({two / one:.2f} x one frame; "
          f"2.00 would mean the lock was held)")


if __name__ == "__main__":
    main()
