// Every rasterizer the main window makes goes through here: the raster's
// grid is checked against what a volume can hold and what the OpenGL driver
// can draw into, and the user is told when it cannot be made.
#ifndef TIVORE_CHECKEDRASTERIZER_H
#define TIVORE_CHECKEDRASTERIZER_H

class BitPlaneRasterizerObject;
class ImageObject;
class QWidget;

// A bit-plane rasterizer of source on a grid of sizeX x sizeY x sizeZ voxels
// with the given spacings, or null after a warning with parent as its
// parent: for a grid of no voxels or of 2^32 voxels or more, or one that
// cannot be allocated ("there is not enough memory for it"), and for a grid
// beyond the framebuffers the OpenGL driver can make, whose raster would stay
// empty ("no off-screen OpenGL framebuffer of that size could be made").
BitPlaneRasterizerObject* newCheckedRasterizer(QWidget* parent, ImageObject* source, int sizeX,
                                               int sizeY, int sizeZ, float spacingX,
                                               float spacingY, float spacingZ);

#endif
