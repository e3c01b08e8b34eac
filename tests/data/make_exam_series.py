#!/usr/bin/python3
"""Writes the DICOM files of an examination with pydicom, for the tests of the
interactive series import and the folder dialog.

usage: make_exam_series.py FOLDER SPEC_JSON

SPEC_JSON takes the keys of make_dicom_series.py ("files" lists one object
per file, every other key is a default for all files), plus:
  description   Series Description (0008,103E) (left out when absent)
  charset       Specific Character Set (0008,0005): the patient's name and
                the description are written in it
Give Echo Time and Slice Location as texts ("80", "7.5") to have them stored
exactly so. Prints the path of every written file, one a line.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pydicom  # noqa: E402
from make_dicom_series import write_series  # noqa: E402


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    for path, merged in write_series(argv[1], json.loads(argv[2])):
        if merged.get("description") is not None or merged.get("charset") is not None:
            ds = pydicom.dcmread(path)
            if merged.get("charset") is not None:
                ds.SpecificCharacterSet = merged["charset"]
                ds.PatientName = merged.get("patient", "Test^Knee")
            if merged.get("description") is not None:
                ds.SeriesDescription = merged["description"]
            ds.save_as(path, write_like_original=False)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
