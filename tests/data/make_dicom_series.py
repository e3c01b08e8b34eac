#!/usr/bin/python3
"""Writes DICOM files with pydicom for the DICOM reader's tests, then reads
every file back with pydicom and prints its voxels.

usage: make_dicom_series.py FOLDER SPEC_JSON

SPEC_JSON is an object whose key "files" lists one object per file; every
other key is a default for all files. Keys of a file (all optional):
  name        file name (default "f%03d.dcm" by its index)
  uid         Series Instance UID (default "1.2.826.0.1.3680043.2.1125.7")
  rows, cols  sizes (default 4 and 3)
  frames      Number of Frames (default 1; 0 leaves the element out)
  bits        8, 16 or 32 (default 16); signed: Pixel Representation 1
  syntax      "explicit_le" (default), "implicit_le" or "explicit_be"
  position    Image Position (Patient) [x, y, z] (null leaves it out)
  orientation Image Orientation (Patient) (default axial; null leaves it out)
  instance    Instance Number (null leaves it out)
  spacing     Pixel Spacing [row, column] (default [0.5, 0.25])
  thickness, between   Slice Thickness, Spacing Between Slices
  intercept   Rescale Intercept; location: Slice Location
  echo, patient        Echo Time, Patient's Name
  private     a text for the private element (0009,1001) under creator
              "TIVORE TEST" (left out when absent)
  scanner     true: about 350 header elements as a scanner writes them
              (see scanner_header.py)
  values      the voxels in pydicom's order (frame, row, column), flat;
              default: a pattern from the file's index
Prints one line per file: "path frames rows cols v0 v1 ..." with pydicom's
voxels (frame, row, column) as read back from the written file.
"""
import json
import os
import sys

import numpy
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scanner_header  # noqa: E402

MR_STORAGE = "1.2.840.10008.5.1.4.1.1.4"
SYNTAX = {
    "explicit_le": (ExplicitVRLittleEndian, True, False),
    "implicit_le": (ImplicitVRLittleEndian, True, True),
    "explicit_be": (ExplicitVRBigEndian, False, False),
}


def write_file(folder, index, spec):
    name = spec.get("name", "f%03d.dcm" % index)
    path = os.path.join(folder, name)
    rows = spec.get("rows", 4)
    cols = spec.get("cols", 3)
    frames = spec.get("frames", 1)
    bits = spec.get("bits", 16)
    signed = bool(spec.get("signed", False))
    syntax, little, implicit = SYNTAX[spec.get("syntax", "explicit_le")]

    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = MR_STORAGE
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.2.1125.9.%d" % index
    meta.TransferSyntaxUID = syntax
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = MR_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "MR"
    ds.PatientName = spec.get("patient", "Test^Knee")
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.2.1125.6"
    ds.SeriesInstanceUID = spec.get("uid", "1.2.826.0.1.3680043.2.1125.7")
    if spec.get("instance", index + 1) is not None:
        ds.InstanceNumber = spec.get("instance", index + 1)
    position = spec.get("position", [0.0, 0.0, 2.0 * index])
    if position is not None:
        ds.ImagePositionPatient = position
    orientation = spec.get("orientation", [1.0, 0.0, 0.0, 0.0, 1.0, 0.0])
    if orientation is not None:
        ds.ImageOrientationPatient = orientation
    if spec.get("spacing", [0.5, 0.25]) is not None:
        ds.PixelSpacing = spec.get("spacing", [0.5, 0.25])
    for key, attr in (("thickness", "SliceThickness"), ("between", "SpacingBetweenSlices"),
                      ("intercept", "RescaleIntercept"), ("location", "SliceLocation"),
                      ("echo", "EchoTime")):
        if key in spec and spec[key] is not None:
            setattr(ds, attr, spec[key])
    if "private" in spec:
        block = ds.private_block(0x0009, "TIVORE TEST", create=True)
        block.add_new(0x01, "LO", spec["private"])
    if spec.get("scanner"):
        scanner_header.add(ds, index)
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = rows
    ds.Columns = cols
    if frames:
        ds.NumberOfFrames = frames
    ds.BitsAllocated = bits
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 1 if signed else 0
    kind = ("i" if signed else "u") + str(bits // 8)
    count = max(frames, 1) * rows * cols
    if "values" in spec:
        values = numpy.array(spec["values"], dtype=numpy.int64)
    else:
        values = (numpy.arange(count, dtype=numpy.int64) * 7 + 100 * index + 3) % 250
        if signed:
            values -= 120
    pixels = values.astype(("<" if little else ">") + kind)
    ds.PixelData = pixels.tobytes()
    ds["PixelData"].VR = "OB" if bits == 8 else "OW"
    ds.is_little_endian = little
    ds.is_implicit_VR = implicit
    ds.save_as(path, write_like_original=False)
    return path


def write_series(folder, spec):
    """Writes the files of spec (a parsed SPEC_JSON) into folder; yields the
    path and the merged settings of each file once it is written."""
    spec = dict(spec)
    files = spec.pop("files")
    os.makedirs(folder, exist_ok=True)
    for index, own in enumerate(files):
        merged = dict(spec)
        merged.update(own)
        yield write_file(folder, index, merged), merged


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    for path, _ in write_series(argv[1], json.loads(argv[2])):
        back = pydicom.dcmread(path)
        arr = back.pixel_array.reshape(-1)
        frames = int(getattr(back, "NumberOfFrames", 1) or 1)
        print(path, frames, back.Rows, back.Columns, " ".join(str(int(v)) for v in arr))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
