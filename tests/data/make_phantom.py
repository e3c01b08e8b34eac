#!/usr/bin/python3
"""Writes the knee-like phantom of the end-to-end run as a MetaImage.

phantom.mhd / phantom.raw in the folder given: 96 x 96 x 6 unsigned short
voxels at 0.5 x 0.5 x 2 mm. Background 100; around (24, 24) mm two
concentric cylindrical shells: "bone" 1000 for r < 12 mm and "cartilage" 600
for 12 <= r < 16 mm (r of the voxel centre, (i + 0.5) * spacing); a frame one
voxel wide of 1000 along the border of every slice, by which a screenshot's
pixels can be mapped to millimetres.

Usage: make_phantom.py OUTPUT_FOLDER
"""
import os
import sys

import numpy as np

SIZE = (96, 96, 6)            # x, y, z
SPACING = (0.5, 0.5, 2.0)     # mm
CENTRE = (24.0, 24.0)         # mm
BONE_RADIUS = 12.0
CARTILAGE_RADIUS = 16.0
BACKGROUND, CARTILAGE, BONE = 100, 600, 1000


def phantom():
    nx, ny, nz = SIZE
    x = (np.arange(nx) + 0.5) * SPACING[0] - CENTRE[0]
    y = (np.arange(ny) + 0.5) * SPACING[1] - CENTRE[1]
    r = np.hypot(x[np.newaxis, :], y[:, np.newaxis])          # [y, x]
    plane = np.full((ny, nx), BACKGROUND, dtype=np.uint16)
    plane[r < CARTILAGE_RADIUS] = CARTILAGE
    plane[r < BONE_RADIUS] = BONE
    plane[0, :] = plane[-1, :] = plane[:, 0] = plane[:, -1] = BONE
    return np.repeat(plane[np.newaxis, :, :], nz, axis=0)      # [z, y, x]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    volume = phantom()
    volume.astype('<u2').tofile(os.path.join(folder, 'phantom.raw'))
    header = (
        'ObjectType = Image\n'
        'NDims = 3\n'
        'BinaryData = True\n'
        'BinaryDataByteOrderMSB = False\n'
        'ElementSpacing = %g %g %g\n'
        'DimSize = %d %d %d\n'
        'ElementType = MET_USHORT\n'
        'ElementDataFile = phantom.raw\n' % (SPACING + SIZE))
    with open(os.path.join(folder, 'phantom.mhd'), 'w') as f:
        f.write(header)


if __name__ == '__main__':
    main()
