#!/usr/bin/python3
"""Writes a multi-echo MR examination with pydicom: one Series Instance UID,
every echo time at every slice position, as a spin-echo T2 series of a knee
comes from the scanner.

usage: make_echo_exam.py FOLDER [OPTIONS_JSON]

OPTIONS_JSON is an object with any of these keys:
  echoes      the Echo Time texts, one volume each (default ["10", "40", "80"]);
              the same text twice gives files that repeat positions with one
              echo time
  positions   slices per echo time (default 5)
  plane       "sagittal" (default): rows along y, columns along -z tilted by
              `tilt` degrees towards x, like a sagittal knee scan; or "axial"
  tilt        degrees (default 8)
  distance    slice distance along the normal in mm (default 3.5), also
              written as Spacing Between Slices and Slice Thickness
  origin      Image Position (Patient) of the first slice (default
              [-20.5, -80.25, 30.75])
  numbering   "ascending" (default): Instance Numbers rise along the normal
              within each echo; "descending": they fall
  rows, cols  sizes (default 5 and 6); spacing: Pixel Spacing (default
              [0.5, 0.25])
  uid, patient, description   Series Instance UID, Patient's Name, Series
              Description
  syntax      the transfer syntax, as make_dicom_series.py names it (default
              "explicit_le")
  scanner     true: every file carries a scanner's header of about 350
              elements (see scanner_header.py)
Files are named IM0001.dcm, IM0002.dcm, ... by Instance Number, echo after
echo. Voxel (row r, column c) of echo e at slice k (counted along the normal)
holds 10000 * (e + 1) + 1000 * k + cols * r + c.

Prints one line per file: "path echo_index slice_index".
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pydicom  # noqa: E402
from make_dicom_series import write_series  # noqa: E402


def geometry(options):
    if options.get("plane", "sagittal") == "axial":
        row, col = [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]
    else:
        a = math.radians(options.get("tilt", 8.0))
        row, col = [0.0, 1.0, 0.0], [math.sin(a), 0.0, -math.cos(a)]
    normal = [row[1] * col[2] - row[2] * col[1], row[2] * col[0] - row[0] * col[2],
              row[0] * col[1] - row[1] * col[0]]
    return row, col, normal


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    options = json.loads(argv[2]) if len(argv) == 3 else {}
    echoes = options.get("echoes", ["10", "40", "80"])
    count = options.get("positions", 5)
    distance = options.get("distance", 3.5)
    origin = options.get("origin", [-20.5, -80.25, 30.75])
    rows, cols = options.get("rows", 5), options.get("cols", 6)
    descending = options.get("numbering", "ascending") == "descending"
    row, col, normal = geometry(options)

    files, where = [], []
    for e, echo in enumerate(echoes):
        for k in range(count):
            number = e * count + (count - 1 - k if descending else k) + 1
            position = [round(origin[i] + k * distance * normal[i], 6) for i in range(3)]
            values = [10000 * (e + 1) + 1000 * k + cols * r + c
                      for r in range(rows) for c in range(cols)]
            files.append({"name": "IM%04d.dcm" % number, "instance": number, "position": position,
                          "echo": echo, "values": values})
            where.append((e, k))
    spec = {
        "files": files,
        "rows": rows,
        "cols": cols,
        "orientation": [round(v, 9) for v in row + col],
        "spacing": options.get("spacing", [0.5, 0.25]),
        "thickness": distance,
        "between": distance,
        "uid": options.get("uid", "1.2.826.0.1.3680043.2.1125.47"),
        "patient": options.get("patient", "Knee^Echo"),
        "syntax": options.get("syntax", "explicit_le"),
        "scanner": bool(options.get("scanner", False)),
    }
    for (path, merged), (e, k) in zip(write_series(folder, spec), where):
        if options.get("description") is not None:
            ds = pydicom.dcmread(path)
            ds.SeriesDescription = options["description"]
            ds.save_as(path, write_like_original=False)
        print(path, e, k)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
