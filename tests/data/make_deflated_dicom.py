#!/usr/bin/python3
"""Writes DICOM files in the deflated transfer syntax (1.2.840.10008.1.2.1.99)
with pydicom's element writer and zlib, streaming large values so that a
file of hundreds of megabytes inflated is made in little memory.

usage: make_deflated_dicom.py FOLDER

FOLDER receives:
  small.dcm    64 x 64, 16 bits, one frame: voxel (row r, column c) = 64 r + c
  sound.dcm    512 x 512 x 200 frames, 16 bits: voxel (frame f, row r,
               column c) = (r // 16 + c // 16 + 3 f) % 1000; about 100 MB
               inflated
  bomb.dcm     declares 64 x 64 x 16 bits like small.dcm, but a private OB
               element of 200 MB of zeros comes before its pixel data
  cut.dcm      small.dcm cut short inside its deflated stream
  garbled.dcm  small.dcm with bytes of its deflated stream overwritten
  nopixels.dcm declares 32768 x 16384 x 16 bits but has no Pixel Data: 100 MB
               of zeros follow its header (about 100 KB on disk)
  huge/        8 files of one series, each declaring 32768 x 16384 x 16
               bits (1 GiB of zeros as its pixel data, about 1 MB on disk)
  frames/      m0.dcm, m1.dcm: one series, 512 x 512 x 400 frames of 16 bits
               (200 MiB inflated each), 1 mm apart, Instance Numbers 1 and
               2: voxel j (in the order of the pixel data) of file k =
               (j % 524288) * 7 % 4093 + 100 k
  large/pattern.dcm  32768 x 16384 x 16 bits, 1 GiB inflated: voxel k (in
               the order of the pixel data) = (k % 524288) * 7 % 4093
  large/under4g.dcm  32767 x 65535 x 16 bits of zeros, 196606 bytes short
               of 4 GiB inflated

Prints one line per file: "name bytes-on-disk bytes-inflated".
"""
import io
import os
import sys
import zlib

import numpy
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset, write_file_meta_info
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

DEFLATED = "1.2.840.10008.1.2.1.99"
MR = "1.2.840.10008.5.1.4.1.1.4"


def header(rows, cols, frames, uid):
    ds = Dataset()
    ds.SOPClassUID = MR
    ds.SOPInstanceUID = uid + ".1"
    ds.Modality = "MR"
    ds.PatientName = "Deflated^Test"
    ds.SeriesInstanceUID = uid
    ds.StudyInstanceUID = uid + ".9"
    ds.ImagePositionPatient = [0, 0, 0]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [1, 1]
    ds.SliceThickness = 1
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.Rows = rows
    ds.Columns = cols
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    return ds


def encoded(ds):
    out = DicomBytesIO()
    out.is_little_endian = True
    out.is_implicit_VR = False
    write_dataset(out, ds)
    return out.getvalue()


def element(group, elem, vr, length):
    """An explicit VR little endian element header."""
    head = group.to_bytes(2, "little") + elem.to_bytes(2, "little") + vr.encode()
    if vr in ("OB", "OW", "UN", "SQ", "UT"):
        return head + b"\0\0" + length.to_bytes(4, "little")
    return head + length.to_bytes(2, "little")


def write(path, uid, parts, zeros=0, block=None):
    """parts: bytes, (count, chunk) for count copies of chunk, or an
    iterator of bytes; then zeros copies of block (default: a MiB of
    zeros), as one deflated block repeated (a block after a full flush
    stands alone)."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = MR
    meta.MediaStorageSOPInstanceUID = uid + ".1"
    meta.TransferSyntaxUID = DEFLATED
    meta.ImplementationClassUID = "1.2.826.0.1.3680043.2.1125.1"
    head = io.BytesIO()
    head.write(b"\0" * 128 + b"DICM")
    fp = DicomBytesIO()
    fp.is_little_endian = True
    fp.is_implicit_VR = False
    write_file_meta_info(fp, meta, enforce_standard=True)
    head.write(fp.getvalue())
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    total = 0
    with open(path, "wb") as f:
        f.write(head.getvalue())
        for p in parts:
            if isinstance(p, bytes):
                chunks = [p]
            elif isinstance(p, tuple):
                chunks = (p[1] for _ in range(p[0]))
            else:
                chunks = p
            for c in chunks:
                total += len(c)
                f.write(z.compress(c))
        if zeros:
            f.write(z.flush(zlib.Z_FULL_FLUSH))
            raw = block if block is not None else b"\0" * (1 << 20)
            once = zlib.compressobj(9, zlib.DEFLATED, -15)
            deflated = once.compress(raw) + once.flush(zlib.Z_FULL_FLUSH)
            for _ in range(zeros):
                f.write(deflated)
            total += zeros * len(raw)
        f.write(z.flush())
    print(os.path.basename(path), os.path.getsize(path), total)


def pixel_data(pixels):
    raw = pixels.astype("<u2").tobytes()
    return element(0x7FE0, 0x0010, "OW", len(raw)) + raw


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    r, c = numpy.mgrid[0:64, 0:64]
    small = pixel_data(64 * r + c)
    uid = "1.2.826.0.1.3680043.2.1125.61"
    write(os.path.join(folder, "small.dcm"), uid, [encoded(header(64, 64, 1, uid)), small])

    # Frame by frame: 100 MB are never held at once.
    blocks = numpy.arange(512)[:, None] // 16 + numpy.arange(512)[None, :] // 16
    frames = ((((blocks + 3 * f) % 1000).astype("<u2").tobytes()) for f in range(200))
    uid = "1.2.826.0.1.3680043.2.1125.62"
    write(os.path.join(folder, "sound.dcm"), uid,
          [encoded(header(512, 512, 200, uid)), element(0x7FE0, 0x0010, "OW", 512 * 512 * 200 * 2),
           frames])

    # Tags below (0009,xxxx) first, the 200 MB private element, the rest.
    uid = "1.2.826.0.1.3680043.2.1125.63"
    ds = header(64, 64, 1, uid)
    before = Dataset()
    after = Dataset()
    for e in ds:
        (before if e.tag.group < 0x0009 else after).add(e)
    creator = b"TIVORE  "
    mb = 1 << 20
    write(os.path.join(folder, "bomb.dcm"), uid,
          [encoded(before), element(0x0009, 0x0010, "LO", len(creator)) + creator,
           element(0x0009, 0x1001, "OB", 200 * mb), (200, b"\0" * mb), encoded(after), small])

    # A header that declares 1 GiB of image, and no Pixel Data.
    uid = "1.2.826.0.1.3680043.2.1125.64"
    write(os.path.join(folder, "nopixels.dcm"), uid, [encoded(header(16384, 32768, 1, uid))],
          zeros=100)

    huge = os.path.join(folder, "huge")
    os.makedirs(huge, exist_ok=True)
    uid = "1.2.826.0.1.3680043.2.1125.65"
    for k in range(8):
        ds = header(16384, 32768, 1, uid)
        ds.SOPInstanceUID = uid + ".%d" % (k + 1)
        ds.ImagePositionPatient = [0, 0, k]
        write(os.path.join(huge, "h%d.dcm" % k), uid,
              [encoded(ds), element(0x7FE0, 0x0010, "OW", 1 << 30)], zeros=1024)

    multi = os.path.join(folder, "frames")
    os.makedirs(multi, exist_ok=True)
    uid = "1.2.826.0.1.3680043.2.1125.68"
    for k in range(2):
        ds = header(512, 512, 400, uid)
        ds.SOPInstanceUID = uid + ".%d" % (k + 1)
        ds.ImagePositionPatient = [0, 0, k]
        ds.InstanceNumber = k + 1
        block = (numpy.arange(1 << 19, dtype=numpy.int64) * 7 % 4093 + 100 * k).astype("<u2").tobytes()
        write(os.path.join(multi, "m%d.dcm" % k), uid,
              [encoded(ds), element(0x7FE0, 0x0010, "OW", 512 * 512 * 400 * 2)], zeros=200,
              block=block)

    large = os.path.join(folder, "large")
    os.makedirs(large, exist_ok=True)
    uid = "1.2.826.0.1.3680043.2.1125.66"
    pattern = (numpy.arange(1 << 19, dtype=numpy.int64) * 7 % 4093).astype("<u2").tobytes()
    write(os.path.join(large, "pattern.dcm"), uid,
          [encoded(header(16384, 32768, 1, uid)), element(0x7FE0, 0x0010, "OW", 1 << 30)],
          zeros=1024, block=pattern)
    uid = "1.2.826.0.1.3680043.2.1125.67"
    size = 65535 * 32767 * 2
    write(os.path.join(large, "under4g.dcm"), uid,
          [encoded(header(65535, 32767, 1, uid)), element(0x7FE0, 0x0010, "OW", size),
           b"\0" * (size % (1 << 20))], zeros=size >> 20)

    data = open(os.path.join(folder, "small.dcm"), "rb").read()
    with open(os.path.join(folder, "cut.dcm"), "wb") as out:
        out.write(data[: len(data) - 40])
    print("cut.dcm", len(data) - 40, 0)
    garbled = bytearray(data)
    middle = len(data) // 2
    garbled[middle:middle + 16] = b"\xff" * 16
    with open(os.path.join(folder, "garbled.dcm"), "wb") as out:
        out.write(bytes(garbled))
    print("garbled.dcm", len(data), 0)


main()
