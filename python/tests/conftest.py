# SPDX-License-Identifier: MIT
"""What the tests share: the samples, the tool of the same build, and the
tool's output read back as pixels."""

import os
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]


def _tool():
    tool = os.environ.get("DUVOZ_TOOL") or str(REPO / "build" / "duvoz")
    if not os.access(tool, os.X_OK):
        pytest.exit(f"the duvoz tool is missing ({tool}); set DUVOZ_TOOL", returncode=1)
    return tool


TOOL = _tool()
SAMPLES = Path(os.environ.get("DUVOZ_SAMPLES") or REPO.parent / "shared" / "samples" / "gem")
SAMPLE_FILES = sorted(SAMPLES.glob("*.img"))


def read_pnm(data):
    """Pixels of a P4 (as 1 = white, like Pillow's "1") or P6 file."""
    fields = []
    pos = 0
    wanted = 3 if data[:2] == b"P4" else 4
    while len(fields) < wanted:
        while data[pos : pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    if fields[0] == b"P4":
        rows = np.frombuffer(data, np.uint8, height * ((width + 7) // 8), pos).reshape(height, -1)
        return np.unpackbits(rows, axis=1)[:, :width] == 0
    assert fields[0] == b"P6" and fields[3] == b"255"
    return np.frombuffer(data, np.uint8, height * width * 3, pos).reshape(height, width, 3)


def tool_convert(path, *options):
    """(pixels, None) when the tool converts the file, also with warnings,
    else (None, its stderr)."""
    done = subprocess.run([TOOL, "convert", str(path), "-o", "-", "--format", "pnm", *options], capture_output=True)
    if done.returncode not in (0, 2):
        return None, done.stderr.decode()
    return read_pnm(done.stdout), None


def tool_warnings(path, *options):
    """The warnings the tool prints for the file, without their prefix."""
    done = subprocess.run([TOOL, "convert", str(path), "-o", "-", "--format", "pnm", *options], capture_output=True)
    prefix = f"duvoz: {path}: warning: "
    return [line[len(prefix):] for line in done.stderr.decode().splitlines() if line.startswith(prefix)]


def python_reason(tool_stderr, path):
    """The tool's refusal of `path` as duvoz.open words it: the same reason,
    with the hints that name open()'s options instead of the tool's."""
    prefix = f"duvoz: {path}: "
    assert tool_stderr.startswith(prefix) and tool_stderr.endswith("\n"), tool_stderr
    reason = tool_stderr[len(prefix):-1]
    return reason.replace("; --force converts it anyway", "; force=True opens it anyway").replace(
        " (see --max-pixels)", " (see max_pixels)")


def shown(picture, pixels):
    """What the pixels of `picture` look like: bool for mono, else RGB."""
    if picture.palette is None:
        return pixels
    return np.array(picture.palette, dtype=np.uint8)[pixels]


def forceable_files(folder):
    """Two small files the hosts refuse but --force converts: headers whose
    plane count does not fit the kind the module delivers (twelve planes; four
    planes behind 9 words with word 8 = 2, read as 24-bit bytes)."""
    twelve = folder / "twelve_planes.img"
    twelve.write_bytes(struct.pack(">8H", 1, 8, 12, 2, 85, 85, 8, 1) + b"\x80\x01\x0f" * 12)
    nine = folder / "nine_words.img"
    nine.write_bytes(struct.pack(">9H", 1, 9, 4, 2, 85, 85, 8, 2, 2) + b"\x98\x18")  # 2 lines of 24 set bytes
    return [twelve, nine]


@pytest.fixture(scope="session")
def samples():
    if not SAMPLE_FILES:
        pytest.skip(f"no sample files in {SAMPLES}")
    return SAMPLE_FILES
