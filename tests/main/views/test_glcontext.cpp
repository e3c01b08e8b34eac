// The test harness gets a real OpenGL context: a known texture drawn in a
// GL widget and on the offscreen canvas comes back with its exact grey
// values. Without a context these tests fail; they never skip.
#include "glcanvas.h"

#include <QGLContext>
#include <QGLWidget>
#include <QImage>
#include <QtTest/QTest>

#include <GL/gl.h>

#include <gtest/gtest.h>

namespace {

// Three by two texels: rows of 3 bytes need an unpack alignment of 1, and
// odd values catch any scaling or rounding on the way.
const int texWidth = 3;
const int texHeight = 2;
const unsigned char texels[texHeight][texWidth] = {{0, 17, 128}, {255, 201, 66}};
const int texelPixels = 10;

GLuint uploadTexture()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint oldAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, texWidth, texHeight, 0, GL_LUMINANCE,
                 GL_UNSIGNED_BYTE, texels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlignment);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    return id;
}

// Draws the texture over [0, w] x [0, h] in the current projection; texel
// row 0 at the bottom.
void drawTextureQuad(GLuint id, double w, double h)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0); glVertex2d(0, 0);
    glTexCoord2d(1, 0); glVertex2d(w, 0);
    glTexCoord2d(1, 1); glVertex2d(w, h);
    glTexCoord2d(0, 1); glVertex2d(0, h);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

class TextureWidget : public QGLWidget {
public:
    TextureWidget() { setAutoBufferSwap(false); }
    GLuint texture = 0;

protected:
    void initializeGL() override { texture = uploadTexture(); }
    void resizeGL(int w, int h) override
    {
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void paintGL() override
    {
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        drawTextureQuad(texture, texWidth * texelPixels, texHeight * texelPixels);
    }
};

TEST(GlContext, WidgetShowsTextureWithExactGreyValues)
{
    TextureWidget widget;
    widget.setFixedSize(texWidth * texelPixels + 20, texHeight * texelPixels + 20);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(widget.isValid()) << "no OpenGL context: run under xvfb-run";
    ASSERT_NE(widget.context(), nullptr);
    ASSERT_TRUE(widget.context()->isValid());

    widget.updateGL();
    const QImage frame = widget.grabFrameBuffer();
    ASSERT_EQ(frame.size(), widget.size());
    const int h = frame.height();
    for (int ty = 0; ty < texHeight; ++ty) {
        for (int tx = 0; tx < texWidth; ++tx) {
            // Every pixel of the texel's square, QImage rows top-down.
            for (int dy = 0; dy < texelPixels; ++dy) {
                for (int dx = 0; dx < texelPixels; ++dx) {
                    const int x = tx * texelPixels + dx;
                    const int glRow = ty * texelPixels + dy;
                    const QRgb p = frame.pixel(x, h - 1 - glRow);
                    const int v = texels[ty][tx];
                    ASSERT_EQ(qRed(p), v) << tx << "," << ty;
                    ASSERT_EQ(qGreen(p), v);
                    ASSERT_EQ(qBlue(p), v);
                }
            }
        }
    }
    // Outside the quad the clear colour.
    EXPECT_EQ(qRed(frame.pixel(frame.width() - 1, 0)), 128);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

TEST(GlContext, CanvasMapsMillimetresToPixels)
{
    testutil::GlCanvas canvas(40, 24);
    ASSERT_TRUE(canvas.isValid()) << "no OpenGL pixel buffer: run under xvfb-run";
    ASSERT_TRUE(canvas.makeCurrent());
    canvas.clear();

    // A texture drawn over 30 x 20 mm at z = 500: one texel per 10 x 10 px.
    const GLuint id = uploadTexture();
    glPushMatrix();
    glTranslated(0, 0, 500);
    drawTextureQuad(id, texWidth * texelPixels, texHeight * texelPixels);
    glPopMatrix();
    // A grey square from (32, 2) to (36, 6) mm.
    glColor3ub(77, 77, 77);
    glRectd(32, 2, 36, 6);

    struct Case {
        int x, row, grey;
    };
    const Case cases[] = {
        {0, 0, 0},     {5, 5, 0},      {10, 0, 17},   {29, 9, 128}, {0, 10, 255},
        {19, 19, 201}, {25, 15, 66},   {30, 0, 0},    {0, 20, 0},   {32, 2, 77},
        {35, 5, 77},   {36, 5, 0},     {35, 6, 0},    {31, 2, 0},   {32, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canvas.grey(c.x, c.row), c.grey) << c.x << "," << c.row;

    const QImage image = canvas.image();
    ASSERT_EQ(image.size(), QSize(40, 24));
    EXPECT_EQ(qRed(image.pixel(0, 23)), 0);    // GL row 0
    EXPECT_EQ(qRed(image.pixel(0, 23 - 10)), 255);
    EXPECT_EQ(qRed(image.pixel(33, 23 - 3)), 77);
    glDeleteTextures(1, &id);
}

} // namespace
