// Explicit instantiations of the voxel volume for the eight voxel types.
