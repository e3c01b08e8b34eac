/*
 * Draws into an offscreen pixel buffer with fixed-function OpenGL and reads the result back as Qt
 * colours. Construction creates the buffer, makes its context current and clears it. Reading and
 * clearing act on whichever context is current, so with several canvases makeCurrent has to come
 * first for each. The free functions at the end need no canvas: one draws in a context of its own,
 * the other walks the process's loaded modules.
 */
#include "glcanvas.h"

#include <QGLFormat>
#include <QGLPixelBuffer>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <GL/gl.h>

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace testutil {

GlCanvas::GlCanvas(int width, int height, double depth)
    : width_(width), height_(height), depth_(depth)
{
    QGLFormat format = QGLFormat::defaultFormat();
    format.setAlpha(true);
    format.setDepth(true);
    buffer_ = std::make_unique<QGLPixelBuffer>(QSize(width, height), format);
    if (makeCurrent())
        clear();
}

// Defined here, where QGLPixelBuffer is a complete type, because unique_ptr needs that to delete
// it.
GlCanvas::~GlCanvas() = default;

bool GlCanvas::isValid() const
{
    return buffer_ && buffer_->isValid();
}

bool GlCanvas::makeCurrent()
{
    if (!isValid() || !buffer_->makeCurrent())
        return false;
    glViewport(0, 0, width_, height_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The negative near value puts larger world z nearer the viewer: with depth 10000, z = 10000
    // gets window depth 0 and z = 0 gets 0.5.
    glOrtho(0.0, width_, 0.0, height_, -depth_, depth_);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

void GlCanvas::clear(float red, float green, float blue, float alpha)
{
    glClearColor(red, green, blue, alpha);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

QRgb GlCanvas::pixel(int x, int row)
{
    // Outside the canvas or without a valid buffer the result is 0, transparent black, not a
    // failure.
    if (x < 0 || row < 0 || x >= width_ || row >= height_ || !isValid())
        return 0;
    unsigned char rgba[4] = {0, 0, 0, 0};
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
}

QImage GlCanvas::image()
{
    QImage result(width_, height_, QImage::Format_ARGB32);
    result.fill(0);
    if (!isValid())
        return result;
    std::vector<unsigned char> rgba(static_cast<size_t>(width_) * height_ * 4);
    glFinish();
    // The offsets below need tightly packed rows: under an alignment of 8, a row 3 pixels wide
    // would take 16 bytes instead of 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int row = 0; row < height_; ++row) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(height_ - 1 - row));
        const unsigned char* p = rgba.data() + static_cast<size_t>(row) * width_ * 4;
        for (int x = 0; x < width_; ++x, p += 4)
            line[x] = qRgba(p[0], p[1], p[2], p[3]);
    }
    return result;
}

void warmUpGl()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return;
    glBegin(GL_TRIANGLES);
    glVertex2d(0, 0);
    glVertex2d(1, 0);
    glVertex2d(0, 1);
    glEnd();
    glFinish();
    context.doneCurrent();
}

namespace {
int pinDriver(struct dl_phdr_info* info, size_t, void*)
{
    const std::string name = info->dlpi_name ? info->dlpi_name : "";
    // Taking a reference with RTLD_NODELETE marks the loaded module as never
    // to be unloaded; RTLD_NOLOAD keeps this from loading anything new.
    if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Zero keeps dl_iterate_phdr going, so every matching module is pinned, not just the first.
    return 0;
}
} // namespace

void keepGlDriverLoaded()
{
    dl_iterate_phdr(pinDriver, nullptr);
}

} // namespace testutil
