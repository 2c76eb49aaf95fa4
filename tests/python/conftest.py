"""Shared fixtures of the Python module's tests: the built command, the
reference pass and small image files made with oiiotool."""

import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import pixamo

COMMAND = os.environ.get("PIXAMO_COMMAND", "")
REFERENCE_PASS = os.environ.get("PIXAMO_REFERENCE_PASS", "")


@pytest.fixture(scope="session")
def plugin():
    return pixamo.Plugin()


def run_command(*args, cwd=None):
    """The pixamo command's exit status and standard error lines, a file
    name that is not UTF-8 in them as os.fsdecode gives it."""
    result = subprocess.run([COMMAND, *map(str, args)], cwd=cwd, capture_output=True, text=True,
                            errors="surrogateescape", stdin=subprocess.DEVNULL)
    return result.returncode, result.stderr.splitlines()


def command_message(*args, cwd=None):
    """The one line the command prints when it refuses, without "pixamo: "."""
    status, lines = run_command(*args, cwd=cwd)
    assert status != 0, lines
    assert lines and lines[0].startswith("pixamo: "), lines
    return status, lines[0][len("pixamo: "):]


def oiiotool(*args):
    if shutil.which("oiiotool") is None:
        pytest.skip("oiiotool (openimageio-tools) is not installed")
    subprocess.run(["oiiotool", *map(str, args)], check=True, capture_output=True)


def make_image(path, width=64, height=48, seed=1, channels="R,G,B,A", mask="checker", kind="half"):
    """Noise colour with a mask channel (checker tiles, or none)."""
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    count = len(channels.split(","))
    args = ["--pattern", f"noise:type=uniform:min=0:max=1:seed={seed}", f"{width}x{height}", count,
            "--chnames", channels]
    if mask:
        args += ["--pattern", "checker:width=12:height=10:color1=0:color2=1", f"{width}x{height}", 1,
                 "--chnames", "mask", "--chappend"]
    oiiotool(*args, "-d", kind, "-o", path)
    return Path(path)


def reference_pass(rgba, mask, size, type, clip, alpha_threshold, folder):
    """The module's frame pass called directly on the same frame: (H, W, 4)."""
    height, width = mask.shape
    planes = np.ascontiguousarray(np.moveaxis(rgba.astype(np.float32), 2, 0))
    header = np.array([width, height, size, type, int(clip)], dtype=np.int32).tobytes()
    threshold = np.array([alpha_threshold], dtype=np.float32).tobytes()
    source, target = Path(folder) / "frame.in", Path(folder) / "frame.out"
    source.write_bytes(header + threshold + planes.tobytes() + mask.astype(np.float32).tobytes())
    subprocess.run([REFERENCE_PASS, source, target], check=True)
    out = np.fromfile(target, dtype=np.float32).reshape(4, height, width)
    return np.ascontiguousarray(np.moveaxis(out, 0, 2))


def same_bits(a, b):
    """Equal bit for bit, NaN payloads and the sign of zero included."""
    return a.shape == b.shape and np.array_equal(np.ascontiguousarray(a).view(np.uint32),
                                                 np.ascontiguousarray(b).view(np.uint32))
