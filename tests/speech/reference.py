#!/usr/bin/env python3
"""Reference computations for the speech tests, in python and numpy floats.

Each subcommand reads little-endian arrays the test wrote and writes its
answer next to them; the tests compare the recogniser's integer results with
these within tolerances derived from the fixed-point scaling.
"""
import sys


def utf(args):
    # utf16to8 <in u16 file> <out file> | utf8to16 <in utf8 file> <out u16 file>
    mode, src, dst = args
    data = open(src, "rb").read()
    if mode == "utf16to8":
        out = data.decode("utf-16-le").encode("utf-8")
    else:
        out = data.decode("utf-8").encode("utf-16-le")
    open(dst, "wb").write(out)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "utf":
        utf(args)
    else:
        import numpy  # noqa: F401  (the numeric references need it)
        globals()[command](args)


if __name__ == "__main__":
    main()
