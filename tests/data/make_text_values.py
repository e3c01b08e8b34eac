#!/usr/bin/python3
"""Gives DICOM files long texts in a character set, with pydicom, for the
tests of the decoding of texts.

usage: make_text_values.py CHARSET UNIT_HEX COUNT FILE...

Sets Specific Character Set (0008,0005) to CHARSET in each FILE and adds
COUNT private UT elements (0029,1010 onwards, creator "TIVORE TEXTS") of
64 KiB each: the bytes UNIT_HEX again and again, as they are (no encoding),
filled up with "a".
"""
import sys
import warnings

import pydicom


def main(argv):
    warnings.simplefilter("ignore")
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    unit = bytes.fromhex(argv[2])
    count = int(argv[3])
    value = unit * (65536 // len(unit))
    value += b"a" * (65536 - len(value))
    for path in argv[4:]:
        ds = pydicom.dcmread(path)
        ds.SpecificCharacterSet = argv[1].split("\\")
        block = ds.private_block(0x0029, "TIVORE TEXTS", create=True)
        for k in range(count):
            block.add_new(0x10 + k, "UT", value)
        ds.save_as(path, write_like_original=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
