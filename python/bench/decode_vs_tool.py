# SPDX-License-Identifier: MIT
"""Decode time through Python (duvoz.open + to_numpy, in a running
interpreter), the same as a whole Python process (interpreter start and
imports included), against the tool's whole run (duvoz convert FILE --format pnm
-o - to the bit bucket), median of N runs each, file by file.

    PYTHONPATH=build/python python3 python/bench/decode_vs_tool.py build/duvoz build/bench/corpus [N]
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

import duvoz


def median_seconds(run, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main(tool, corpus, repeats=20):
    print("| file | kind | pixels | Python ms | tool ms | Python / tool | Python process ms |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for path in sorted(Path(corpus).glob("*.img")):
        picture = duvoz.open(path)
        # The PNM goes to standard output and from there to the bit bucket: an
        # output named on the command line never points at a system device.
        command = [tool, "convert", str(path), "--format", "pnm", "-o", "-"]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        python = median_seconds(lambda: duvoz.open(path).to_numpy(), repeats)
        native = median_seconds(lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL), repeats)
        script = f"import duvoz; duvoz.open({str(path)!r}).to_numpy()"
        process = median_seconds(lambda: subprocess.run([sys.executable, "-c", script], check=True), repeats)
        print(f"| {path.stem} | {picture.kind} | {picture.width * picture.height} | "
              f"{python * 1e3:.1f} | {native * 1e3:.1f} | {python / native:.2f} | {process * 1e3:.1f} |")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:]))
