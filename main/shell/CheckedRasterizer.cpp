#include "shell/CheckedRasterizer.h"

#include "segmentation/RasterizerObject.h"
#include "shell/mainwindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <exception>

BitPlaneRasterizerObject* newCheckedRasterizer(QWidget* parent, ImageObject* source, int sizeX,
                                               int sizeY, int sizeZ, float spacingX,
                                               float spacingY, float spacingZ)
{
    if (!source)
        return nullptr;
    const QString label = source->label();
    auto warn = [&](const QString& text) {
        QMessageBox::warning(parent, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                             QMessageBox::NoButton);
    };

    // A raster of 2^32 voxels or more cannot be held by a volume; one that
    // cannot be allocated is refused as well. Either way nothing is made.
    const std::uint64_t voxels = std::uint64_t(sizeX) * std::uint64_t(sizeY) * std::uint64_t(sizeZ);
    BitPlaneRasterizerObject* rasterizer = nullptr;
    if (sizeX >= 1 && sizeY >= 1 && sizeZ >= 1 && voxels < (std::uint64_t(1) << 32)) {
        try {
            rasterizer = new BitPlaneRasterizerObject(source, sizeX, sizeY, sizeZ, spacingX,
                                                      spacingY, spacingZ, nullptr);
        } catch (const std::exception&) {
            rasterizer = nullptr;
        }
    }
    if (!rasterizer) {
        warn(MainWindow::tr("%1 cannot be rasterized to a grid of %2\u00d7%3\u00d7%4 voxels: there is not "
                            "enough memory for it.")
                 .arg(label, QString::number(sizeX), QString::number(sizeY), QString::number(sizeZ)));
        return nullptr;
    }

    // Without a framebuffer the raster would stay empty whatever the source
    // shows: nothing is made.
    if (!rasterizer->hasPixelBuffer()) {
        delete rasterizer;
        warn(MainWindow::tr("%1 cannot be rasterized to a grid of %2\u00d7%3\u00d7%4 voxels: no "
                            "off-screen OpenGL framebuffer of that size could be made.")
                 .arg(label, QString::number(sizeX), QString::number(sizeY), QString::number(sizeZ)));
        return nullptr;
    }
    return rasterizer;
}
