#!/usr/bin/python3
"""Writes a series of 5 files (8 x 8, 16 bits, 1 mm apart, f000.dcm ...
f004.dcm) whose last file the DICOM library cannot decode, though our own
checks find nothing wrong with its header.

usage: make_undecodable_series.py FOLDER KIND

KIND of the last file:
  palette   Photometric Interpretation PALETTE COLOR without a palette
  samples0  Samples per Pixel 0
  overlay   an overlay (group 6000) of 65535 x 65535 bits
Prints the path of the last file.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pydicom  # noqa: E402
from make_dicom_series import write_series  # noqa: E402


def main(argv):
    if len(argv) != 3 or argv[2] not in ("palette", "samples0", "overlay"):
        sys.stderr.write(__doc__)
        return 2
    folder, kind = argv[1], argv[2]
    spec = {"rows": 8, "cols": 8, "uid": "1.2.826.0.1.3680043.2.1125.71",
            "files": [{"position": [0, 0, k]} for k in range(5)]}
    paths = [path for path, _ in write_series(folder, spec)]
    last = paths[-1]
    ds = pydicom.dcmread(last)
    if kind == "palette":
        ds.PhotometricInterpretation = "PALETTE COLOR"
    elif kind == "samples0":
        ds.SamplesPerPixel = 0
    else:
        ds.add_new(0x60000010, "US", 65535)  # Overlay Rows
        ds.add_new(0x60000011, "US", 65535)  # Overlay Columns
        ds.add_new(0x60000040, "CS", "G")  # Overlay Type
        ds.add_new(0x60000050, "SS", [1, 1])  # Overlay Origin
        ds.add_new(0x60000100, "US", 1)  # Overlay Bits Allocated
        ds.add_new(0x60000102, "US", 0)  # Overlay Bit Position
        ds.add_new(0x60003000, "OW", b"\0" * 64)  # Overlay Data
    ds.save_as(last, write_like_original=False)
    print(last)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
