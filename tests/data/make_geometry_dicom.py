#!/usr/bin/python3
"""Writes multi-frame DICOM files whose geometry lies elsewhere than in their
top-level elements, for the DICOM reader's tests:

  enhanced.dcm  Enhanced MR, 4 frames of 4 rows x 3 columns, 16-bit: Pixel
                Spacing 0.3\\0.4, Slice Thickness 2, Spacing Between Slices
                2.5 and the orientation only in the shared functional groups,
                the positions (10, -20, 30 + 2.5 k) only in the per-frame ones
  dose.dcm      RT Dose, 4 frames of 4 rows x 3 columns, 16-bit: Pixel
                Spacing 0.5\\0.25 and position (1, 2, 3) at the top level,
                frames at the Grid Frame Offset Vector 0\\5\\10\\15

usage: make_geometry_dicom.py FOLDER KIND   (KIND: enhanced or dose)
Prints the written file's path.
"""
import os
import sys

import numpy
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian

ENHANCED_MR = "1.2.840.10008.5.1.4.1.1.4.1"
RT_DOSE = "1.2.840.10008.5.1.4.1.1.481.2"
FRAMES, ROWS, COLS = 4, 4, 3


def base(path, sop_class, uid_tail):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.2.1125.40." + uid_tail
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = "Test^Geometry"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.2.1125.41"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.2.1125.42." + uid_tail
    ds.InstanceNumber = 1
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.NumberOfFrames = FRAMES
    ds.Rows = ROWS
    ds.Columns = COLS
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    values = numpy.arange(FRAMES * ROWS * COLS, dtype="<u2") * 3 + 7
    ds.PixelData = values.tobytes()
    ds["PixelData"].VR = "OW"
    return ds


def enhanced(folder):
    path = os.path.join(folder, "enhanced.dcm")
    ds = base(path, ENHANCED_MR, "1")
    ds.Modality = "MR"
    measures = Dataset()
    measures.PixelSpacing = [0.3, 0.4]
    measures.SliceThickness = 2
    measures.SpacingBetweenSlices = 2.5
    orientation = Dataset()
    orientation.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    shared = Dataset()
    shared.PixelMeasuresSequence = Sequence([measures])
    shared.PlaneOrientationSequence = Sequence([orientation])
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    frames = []
    for k in range(FRAMES):
        position = Dataset()
        position.ImagePositionPatient = [10, -20, 30 + 2.5 * k]
        frame = Dataset()
        frame.PlanePositionSequence = Sequence([position])
        frames.append(frame)
    ds.PerFrameFunctionalGroupsSequence = Sequence(frames)
    return ds


def dose(folder):
    path = os.path.join(folder, "dose.dcm")
    ds = base(path, RT_DOSE, "2")
    ds.Modality = "RTDOSE"
    ds.PixelSpacing = [0.5, 0.25]
    ds.ImagePositionPatient = [1, 2, 3]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.FrameIncrementPointer = 0x3004000C
    ds.GridFrameOffsetVector = [0, 5, 10, 15]
    return ds


def main(argv):
    if len(argv) != 3 or argv[2] not in ("enhanced", "dose"):
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    ds = enhanced(argv[1]) if argv[2] == "enhanced" else dose(argv[1])
    ds.save_as(ds.filename, write_like_original=False)
    print(ds.filename)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
