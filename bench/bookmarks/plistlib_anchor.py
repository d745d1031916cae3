#!/usr/bin/python3
"""The anchor of the bookmark codec benchmark: python3's plistlib decoding
and encoding the same archive file. Prints the seconds per decode and per
encode, averaged over the rounds.

  plistlib_anchor.py FILE ROUNDS"""

import plistlib
import sys
import time


def main():
    path, rounds = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as source:
        data = source.read()
    start = time.perf_counter()
    for _ in range(rounds):
        value = plistlib.loads(data)
    decode = (time.perf_counter() - start) / rounds
    start = time.perf_counter()
    for _ in range(rounds):
        plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False)
    encode = (time.perf_counter() - start) / rounds
    print("%.9f %.9f" % (decode, encode))


if __name__ == "__main__":
    main()
