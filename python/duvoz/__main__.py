# SPDX-License-Identifier: MIT
"""python3 -m duvoz batch ...: see duvoz.batch."""

import sys


def main(argv):
    if len(argv) < 1 or argv[0] != "batch":
        sys.stderr.write("usage: python3 -m duvoz batch IN... -o OUTDIR [--scheduler ADDRESS] [-j N]\n")
        return 2
    from .batch import main as batch_main

    return batch_main(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
