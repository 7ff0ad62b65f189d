# SPDX-License-Identifier: MIT
"""Peak memory of the Python package against Pillow's own PNG loader, and
mono open + load time; each peak in a fresh process (ru_maxrss).

    PYTHONPATH=build/python python3 python/bench/memory_and_mono.py build/duvoz build/bench/corpus [SCRATCH]

Peaks: to_numpy() of a 16-byte RGB header of 65535 x 6103 (refused by the
default limit, and decoded with the tool's); a 256-pixel thumbnail and a
whole load() of a 9000 x 9000 and a 13000 x 13000 RGB picture through the
plug-in and of the same picture as PNG through Pillow. Times: the corpus's mono pages opened
and loaded through the plug-in and as PNG through Pillow, and to_numpy()
with and without packed=True, median of 15 runs in one interpreter.
"""

import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from PIL import Image

import duvoz
import duvoz.pillow  # noqa: F401  (registers the plug-in)

Image.MAX_IMAGE_PIXELS = None  # the pictures here are big on purpose
IMPORTS = "import numpy, duvoz, duvoz.pillow\nfrom PIL import Image\nImage.MAX_IMAGE_PIXELS = None\n"


def peak_mb(script, *args):
    """Peak resident memory of a fresh interpreter running `script`."""
    measure = IMPORTS + script + "\nprint(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"
    done = subprocess.run([sys.executable, "-c", "import resource, sys\n" + measure, *map(str, args)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"memory_and_mono: a measuring process failed: {done.stderr.strip()}")
    return int(done.stdout.split()[-1]) / 1024


MAKE_RGB = """
import subprocess, sys
import numpy as np
from PIL import Image
tool, side, png, img = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
y, x = np.ogrid[:side, :side]
pixels = np.empty((side, side, 3), np.uint8)
pixels[..., 0] = x * 255 // side
pixels[..., 1] = y * 255 // side
pixels[..., 2] = (x // 64 + y // 64) % 2 * 200
Image.fromarray(pixels).save(png, compress_level=1)
subprocess.run([tool, "encode", png, "-o", img, "--kind", "rgb24"], check=True)
"""


def rgb_picture(tool, side, scratch):
    """A side x side RGB picture with some structure, as IMG and as PNG,
    made in a process of its own: a child's peak starts from the size of
    the process it was forked from."""
    png = scratch / f"rgb{side}.png"
    img = scratch / f"rgb{side}.img"
    if not img.exists():
        subprocess.run([sys.executable, "-c", MAKE_RGB, tool, str(side), str(png), str(img)], check=True)
    return img, png


def median_ms(run, repeats=15):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return 1000 * statistics.median(times)


def load(path):
    with Image.open(path) as image:
        image.load()


def main(tool, corpus, scratch=None):
    scratch = Path(scratch or tempfile.mkdtemp())
    scratch.mkdir(parents=True, exist_ok=True)
    print("| case | peak MB |")
    print("|---|---:|")
    print(f"| the imports alone | {peak_mb('pass'):.0f} |")
    bomb = scratch / "bomb.img"
    bomb.write_bytes(struct.pack(">8H", 1, 8, 24, 2, 85, 85, 65535, 6103))
    refused = "try:\n    duvoz.open(sys.argv[1]).to_numpy()\nexcept duvoz.Error:\n    pass"
    print(f"| to_numpy(), 16-byte 65535 x 6103 RGB header, default limit (refused) | {peak_mb(refused, bomb):.0f} |")
    taken = "duvoz.open(sys.argv[1], max_pixels=duvoz.TOOL_MAX_PIXELS).to_numpy()"
    print(f"| the same with max_pixels=duvoz.TOOL_MAX_PIXELS | {peak_mb(taken, bomb):.0f} |")
    thumbnail = "with Image.open(sys.argv[1]) as image:\n    image.thumbnail((256, 256))"
    for side in (9000, 13000):
        img, png = rgb_picture(tool, side, scratch)
        print(f"| thumbnail of {side} x {side} RGB, plug-in | {peak_mb(thumbnail, img):.0f} |")
        print(f"| thumbnail of {side} x {side} RGB, Pillow's PNG | {peak_mb(thumbnail, png):.0f} |")
        loaded = "with Image.open(sys.argv[1]) as image:\n    image.load()"
        print(f"| load() of {side} x {side} RGB, plug-in | {peak_mb(loaded, img):.0f} |")
        print(f"| load() of {side} x {side} RGB, Pillow's PNG | {peak_mb(loaded, png):.0f} |")
        whole = "duvoz.open(sys.argv[1]).to_numpy()"
        print(f"| to_numpy() of {side} x {side} RGB | {peak_mb(whole, img):.0f} |")

    print()
    print("| mono file | pixels | plug-in open+load ms | Pillow PNG open+load ms | to_numpy() ms "
          "| to_numpy(packed=True) ms |")
    print("|---|---:|---:|---:|---:|---:|")
    for path in sorted(Path(corpus).glob("*.img")):
        picture = duvoz.open(path)
        if picture.kind != "mono":
            continue
        png = scratch / (path.stem + ".png")
        subprocess.run([tool, "convert", str(path), "-o", str(png)], check=True)
        plug_in = median_ms(lambda: load(path))
        pillow = median_ms(lambda: load(png))
        values = median_ms(lambda: duvoz.open(path).to_numpy())
        packed = median_ms(lambda: duvoz.open(path).to_numpy(packed=True))
        print(f"| {path.stem} | {picture.width * picture.height} | {plug_in:.1f} | {pillow:.1f} | {values:.1f} "
              f"| {packed:.1f} |")


if __name__ == "__main__":
    main(*sys.argv[1:])
