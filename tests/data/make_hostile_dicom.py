#!/usr/bin/python3
"""Writes small hostile DICOM files for the reader's robustness tests, byte by
byte (a DICOM library would not write wrong lengths).

usage: make_hostile_dicom.py FOLDER

Writes into FOLDER:
  valid.dcm            64 x 64 16-bit MR image, 8192 pixel bytes (sound)
  wrapped.dcm          the same image cut to 128 pixel bytes, Pixel Data
                       length 0xFFFFFFF0 (720 bytes)
  private2g.dcm        a private element claiming 2 GB before the pixel data
  rle65535.dcm         RLE file of 65535 x 65535 with one short fragment
  manyframes.dcm       4 x 4 16-bit native file claiming 2^31 frames
  nested.dcm           sequences nested 200 deep, each of undefined length
  folder/              3 sound files of one series, and 24 hostile files
                       (8 of each of the three kinds above) of other series
  gap/                 a series of 5 slices 2 mm apart whose middle file is
                       cut short after its Series Instance UID
Prints the name and size of every file written.
"""
import os
import struct
import sys

MR_STORAGE = b"1.2.840.10008.5.1.4.1.1.4"
EXPLICIT_LE = b"1.2.840.10008.1.2.1"
RLE = b"1.2.840.10008.1.2.5"
LONG_VRS = {b"OB", b"OD", b"OF", b"OL", b"OV", b"OW", b"SQ", b"UC", b"UN", b"UR", b"UT"}


def even(value):
    return value + (b"\0" if value.endswith(b"\0") or value[-1:].isdigit() else b" ") if len(value) % 2 else value


def element(group, elem, vr, value, length=None):
    """One explicit VR little endian element; length overrides the real one."""
    if vr not in (b"OB", b"OW", b"US", b"UL", b"SQ") and value is not None:
        value = even(value)
    n = len(value) if length is None else length
    head = struct.pack("<HH", group, elem) + vr
    if vr in LONG_VRS:
        head += b"\0\0" + struct.pack("<I", n)
    else:
        head += struct.pack("<H", n)
    return head + value


def us(v):
    return struct.pack("<H", v)


def file_bytes(rows, cols, pixels, pixel_length=None, syntax=EXPLICIT_LE, uid=b"1.2.3.4.1",
               position=0.0, instance=1, extra=b"", frames=None, sop=b"1.2.3.4.1.1"):
    meta_body = (element(0x0002, 0x0001, b"OB", b"\0\1") +
                 element(0x0002, 0x0002, b"UI", MR_STORAGE) +
                 element(0x0002, 0x0003, b"UI", sop) +
                 element(0x0002, 0x0010, b"UI", syntax))
    meta = element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta_body))) + meta_body
    ds = (element(0x0008, 0x0016, b"UI", MR_STORAGE) +
          element(0x0008, 0x0018, b"UI", sop) +
          element(0x0008, 0x0060, b"CS", b"MR") +
          element(0x0010, 0x0010, b"PN", b"Hostile^Test") +
          element(0x0020, 0x000E, b"UI", uid) +
          element(0x0020, 0x0013, b"IS", str(instance).encode()) +
          element(0x0020, 0x0032, b"DS", ("0\\0\\%g" % position).encode()) +
          element(0x0020, 0x0037, b"DS", b"1\\0\\0\\0\\1\\0") +
          extra +
          element(0x0028, 0x0002, b"US", us(1)) +
          element(0x0028, 0x0004, b"CS", b"MONOCHROME2") +
          (element(0x0028, 0x0008, b"IS", str(frames).encode()) if frames else b"") +
          element(0x0028, 0x0010, b"US", us(rows)) +
          element(0x0028, 0x0011, b"US", us(cols)) +
          element(0x0028, 0x0030, b"DS", b"0.5\\0.5") +
          element(0x0028, 0x0100, b"US", us(16)) +
          element(0x0028, 0x0101, b"US", us(16)) +
          element(0x0028, 0x0102, b"US", us(15)) +
          element(0x0028, 0x0103, b"US", us(0)))
    if syntax == RLE:
        pixel = struct.pack("<HHI", 0x7FE0, 0x0010, 0x424F) + struct.pack("<I", 0xFFFFFFFF)[:0]
        pixel = struct.pack("<HH", 0x7FE0, 0x0010) + b"OB\0\0" + struct.pack("<I", 0xFFFFFFFF)
        pixel += struct.pack("<HHI", 0xFFFE, 0xE000, 0)  # empty offset table
        pixel += struct.pack("<HHI", 0xFFFE, 0xE000, len(pixels)) + pixels
        pixel += struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
    else:
        pixel = element(0x7FE0, 0x0010, b"OW", pixels, pixel_length)
    return b"\0" * 128 + b"DICM" + meta + ds + pixel


def valid(position=0.0, instance=1, uid=b"1.2.3.4.1", sop=b"1.2.3.4.1.1"):
    pixels = b"".join(struct.pack("<H", (i * 7) % 4096) for i in range(64 * 64))
    return file_bytes(64, 64, pixels, uid=uid, position=position, instance=instance, sop=sop)


def wrapped(uid=b"1.2.3.4.2"):
    pixels = b"".join(struct.pack("<H", i) for i in range(64))
    return file_bytes(64, 64, pixels, pixel_length=0xFFFFFFF0, uid=uid)


def private2g(uid=b"1.2.3.4.3"):
    extra = (element(0x0029, 0x0010, b"LO", b"HOSTILE") +
             struct.pack("<HH", 0x0029, 0x1001) + b"OB\0\0" + struct.pack("<I", 0x80000000) +
             b"\0" * 16)
    pixels = b"\0" * 32
    return file_bytes(4, 4, pixels, uid=uid, extra=extra)


def rle65535(uid=b"1.2.3.4.4"):
    # An RLE header of two segments and a few replicate runs.
    header = struct.pack("<16I", 2, 64, 64 + 8, *([0] * 13))
    runs = bytes([0x81, 0x00] * 4)
    return file_bytes(65535, 65535, header + runs + runs, syntax=RLE, uid=uid)


def manyframes(uid=b"1.2.3.4.5"):
    return file_bytes(4, 4, b"\0" * 32, uid=uid, frames=2 ** 31)


def nested(uid=b"1.2.3.4.6", depth=200):
    # Sequence of undefined length > item of undefined length > ... .
    open_ = b""
    close = b""
    for _ in range(depth):
        open_ += struct.pack("<HH", 0x0040, 0xA730) + b"SQ\0\0" + struct.pack("<I", 0xFFFFFFFF)
        open_ += struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF)
        close = struct.pack("<HHI", 0xFFFE, 0xE00D, 0) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0) + close
    return file_bytes(4, 4, b"\0" * 32, uid=uid, extra=open_ + close)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print(path, len(data))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "valid.dcm"), valid())
    write(os.path.join(out, "wrapped.dcm"), wrapped())
    write(os.path.join(out, "private2g.dcm"), private2g())
    write(os.path.join(out, "rle65535.dcm"), rle65535())
    write(os.path.join(out, "manyframes.dcm"), manyframes())
    write(os.path.join(out, "nested.dcm"), nested())

    folder = os.path.join(out, "folder")
    os.makedirs(folder, exist_ok=True)
    for k in range(3):
        write(os.path.join(folder, "good%d.dcm" % k),
              valid(position=2.0 * k, instance=k + 1, sop=b"1.2.3.4.1.%d" % (k + 1)))
    for k in range(8):
        write(os.path.join(folder, "wrapped%d.dcm" % k), wrapped(uid=b"1.2.3.4.2.%d" % k))
        write(os.path.join(folder, "private%d.dcm" % k), private2g(uid=b"1.2.3.4.3.%d" % k))
        write(os.path.join(folder, "rle%d.dcm" % k), rle65535(uid=b"1.2.3.4.4.%d" % k))

    gap = os.path.join(out, "gap")
    os.makedirs(gap, exist_ok=True)
    for k in range(5):
        data = valid(position=2.0 * k, instance=k + 1, uid=b"1.2.3.4.9", sop=b"1.2.3.4.9.%d" % (k + 1))
        if k == 2:
            data = data[:data.index(b"1\\0\\0\\0\\1\\0") + 40]  # cut after its UID
        write(os.path.join(gap, "slice%d.dcm" % k), data)


if __name__ == "__main__":
    main()
