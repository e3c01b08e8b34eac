#pragma once
// An offscreen OpenGL canvas for drawing tests: a pixel buffer whose
// projection maps one millimetre (world unit) to one pixel, with the world
// origin at the lower-left corner, and read-back of what was drawn.
// Needs an X server (the suite runs under xvfb-run); check isValid() with
// ASSERT_TRUE, a missing context is a failure, not a reason to skip.
#include <QImage>
#include <QRgb>

#include <memory>

class QGLPixelBuffer;

namespace testutil {

class GlCanvas {
public:
    // World x in [0, width) and y in [0, height) cover the pixels; z runs
    // from -depth to +depth. The canvas is current and cleared to black.
    GlCanvas(int width, int height, double depth = 10000.0);
    ~GlCanvas();
    GlCanvas(const GlCanvas&) = delete;
    GlCanvas& operator=(const GlCanvas&) = delete;

    bool isValid() const;
    int width() const { return width_; }
    int height() const { return height_; }

    // Makes the context current and sets the viewport and the projection
    // (the model-view matrix is reset to the identity).
    bool makeCurrent();
    void clear(float red = 0, float green = 0, float blue = 0, float alpha = 0);

    // The colour of pixel (x, row), row counted from the bottom as in GL.
    QRgb pixel(int x, int row);
    // The whole canvas as an image; image row y is GL row height - 1 - y.
    QImage image();
    // The red channel of pixel (x, row): the grey value of a grey drawing.
    int grey(int x, int row) { return qRed(pixel(x, row)); }

    QGLPixelBuffer* buffer() { return buffer_.get(); }

private:
    int width_;
    int height_;
    double depth_;
    std::unique_ptr<QGLPixelBuffer> buffer_;
};

// Draws once in a throw-away context. Mesa keeps a few bytes from the first
// drawing of a process for good, in frames the leak checker cannot unwind;
// the test main calls this with leak checking paused so that only leaks of
// our own code are reported.
void warmUpGl();

// Keeps every GL driver loaded so far in memory until the process ends.
// Mesa's software driver is otherwise unloaded before the leak check runs, so
// memory its static data still points to looks leaked, from a module the
// check can no longer name (or match to the driver's suppression). The test
// main calls this once, after the warm-up has loaded the driver.
void keepGlDriverLoaded();

} // namespace testutil
