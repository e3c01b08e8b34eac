#!/usr/bin/python3
"""Writes a small MR series with pydicom: one explicit-VR little-endian file
per slice, 16-bit unsigned voxels.

usage: make_mr_series.py FOLDER PATIENT SERIES_UID COUNT COLUMNS ROWS [PREFIX]

Files are named PREFIX0000.dcm, PREFIX0001.dcm, ... (PREFIX defaults to
"slice"). Slice k lies at z = 2.5 * k, its voxel (x, y) holds
1000 * k + 10 * y + x. COLUMNS and ROWS are those of every file, so a series
of files of different sizes is made by calling the script twice with the same
UID and different prefixes.
"""
import os
import sys

import numpy
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

MR_STORAGE = "1.2.840.10008.5.1.4.1.1.4"


def write_slice(path, patient, series_uid, index, columns, rows):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = MR_STORAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = MR_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "MR"
    ds.PatientName = patient
    ds.PatientID = "42"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.2.1125.1"
    ds.SeriesInstanceUID = series_uid
    ds.InstanceNumber = index + 1
    ds.ImagePositionPatient = [0.0, 0.0, 2.5 * index]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [0.75, 0.5]
    ds.SliceThickness = 2.5
    ds.EchoTime = 12.5
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = rows
    ds.Columns = columns
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    y, x = numpy.mgrid[0:rows, 0:columns]
    pixels = (1000 * index + 10 * y + x).astype("<u2")
    ds.PixelData = pixels.tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def main(argv):
    if len(argv) < 7:
        sys.stderr.write(__doc__)
        return 2
    folder, patient, uid = argv[1], argv[2], argv[3]
    count, columns, rows = int(argv[4]), int(argv[5]), int(argv[6])
    prefix = argv[7] if len(argv) > 7 else "slice"
    os.makedirs(folder, exist_ok=True)
    for k in range(count):
        write_slice(os.path.join(folder, "%s%04d.dcm" % (prefix, k)), patient, uid, k, columns, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
