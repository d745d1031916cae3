#!/usr/bin/python3
"""The simulated TV with its player and install services asking for
authenticated encryption (security 9 in place of the 1 of --tls): a TV
whose pinned key this phone does not hold. Takes simtv.py's arguments."""

import os
import runpy
import sys

SIMTV = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "simtv", "simtv.py"))

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(SIMTV))
    for directory in reversed([d for d in os.environ.get("ORBELLE_GEN_PY", "").split(os.pathsep) if d]):
        sys.path.insert(0, directory)
    import tv_identity
    tv_identity.EXTERNAL_ENCRYPTION = 9
    sys.argv = [SIMTV] + sys.argv[1:] + ["--tls"]
    runpy.run_path(SIMTV, run_name="__main__")
