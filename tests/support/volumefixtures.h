#ifndef VOLUMEFIXTURES_H
#define VOLUMEFIXTURES_H

#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <QString>

#include <functional>
#include <memory>

// An 8-bit volume whose voxel (c, r, s) is value(c, r, s), windowed 0..255 so
// that the slice cache holds the voxel values themselves.
inline std::unique_ptr<VaroImageObject> makeVolume(int width, int height, int depth,
                                                   const std::function<int(int, int, int)>& value,
                                                   float sx = 1.0f, float sy = 1.0f, float sz = 1.0f)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(width, height, depth, 1, 1);
    image->setSpacing(sx, sy, sz, 1.0f);
    unsigned char* voxels = image->getBuffer();
    for (int s = 0; s < depth; ++s)
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                voxels[c + width * (r + height * s)] = static_cast<unsigned char>(value(c, r, s));
    std::unique_ptr<VaroImageObject> volume(new VaroImageObject(image, QString(), nullptr));
    volume->setIntensityRange(0.0f, 255.0f);
    return volume;
}

#endif
