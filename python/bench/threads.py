# SPDX-License-Identifier: MIT
"""Decoding in threads: the same files decoded by 1 and by 4 threads, to show
that the module runs with the GIL released.

    PYTHONPATH=build/python python3 python/bench/threads.py build/bench/corpus [ROUNDS]
"""

import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import duvoz


def main(corpus, rounds=8):
    paths = sorted(Path(corpus).glob("*.img")) * rounds
    for threads in (1, 4):
        with ThreadPoolExecutor(threads) as pool:
            start = time.perf_counter()
            list(pool.map(lambda p: duvoz.open(p).to_numpy().shape, paths))
            seconds = time.perf_counter() - start
        print(f"{threads} thread(s): {len(paths)} decodes in {seconds:.3f} s")


if __name__ == "__main__":
    main(sys.argv[1], *(int(a) for a in sys.argv[2:]))
