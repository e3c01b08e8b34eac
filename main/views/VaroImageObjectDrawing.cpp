// Drawing of the volume object with fixed-function OpenGL: axial slices as
// textured quads from the 8-bit slice cache, the whole stack, the exact
// section of the voxel grid with an oblique plane, and a vector glyph at a
// point of a three-channel volume.
#include "views/VaroImageObject.h"

#include "views/GraphicsObjectRenderAdvisor.h"

#include <Common/Image.h>
#include <Common/Vector.h>

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

// Diagonal lines 8 pixels apart: row r of the 32 x 32 stipple has every byte
// set to 1 << (r mod 8).
struct HatchPattern
{
    GLubyte bytes[128];
    HatchPattern()
    {
        for (int r = 0; r < 32; ++r)
            for (int b = 0; b < 4; ++b)
                bytes[r * 4 + b] = GLubyte(1u << (r % 8));
    }
};

const HatchPattern& hatchPattern()
{
    static const HatchPattern pattern;
    return pattern;
}

// Unpack state under which a tightly packed byte buffer (texture rows of any
// length, the stipple pattern) is read as it lies in memory. The caller's
// state is pushed and popped around it.
void setPlainUnpacking(GLint alignment)
{
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

bool isUsableSpacing(double s)
{
    return std::isfinite(s) && s > 0.0;
}

// The grey factor of a voxel value through the window [low, low + window].
// A window of zero width maps like the slice cache does: values above it are
// full, values below it and at it are black; a value that is not a number is
// black as well. Never NaN.
double windowFactor(double value, double low, double window)
{
    if (std::isnan(value))
        return 0.0;
    if (window == 0.0 || !std::isfinite(window))
        return value > low ? 2.0 : (value < low ? -1.0 : 0.0);
    const double g = (value - low) / window;
    return std::isnan(g) ? 0.0 : g;
}

// The pieces of an oblique section, gathered into client-side vertex arrays
// and drawn a batch at a time with glDrawArrays. Every piece goes in as quads
// split into triangles the way the driver splits its polygons: a quad as it
// is, a triangle as a quad whose last corner repeats its third, a pentagon or
// a hexagon as such triangles fanning out from its first corner. A batch
// draws its pieces in their colours first and then, with the stipple on, the
// red hatching over those outside the window. The pieces of a section do not
// overlap, so this gives the pixels of hatching each piece right after it,
// while the stipple is switched twice per batch instead of twice per
// out-of-window voxel: in immediate mode every switch flushed the driver's
// vertex buffer, and that was most of the cost of a section.
class SectionBatch
{
public:
    using Point = GLdouble[3];

    // Sets up the client arrays: only the vertex array enabled (the colour
    // array while the pieces are drawn), pointing into client memory.
    SectionBatch()
        : m_fill(kMaxVertices * 3), m_fillColours(kMaxVertices * 4), m_hatch(kMaxVertices * 3)
    {
        // No buffer object may be bound while client memory is drawn.
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
        if (m_arrayBuffer != 0)
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        for (GLenum array : {GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY,
                             GL_INDEX_ARRAY, GL_EDGE_FLAG_ARRAY, GL_SECONDARY_COLOR_ARRAY,
                             GL_FOG_COORD_ARRAY})
            glDisableClientState(array);
        glEnableClientState(GL_VERTEX_ARRAY);
    }

    ~SectionBatch() { finish(); }

    SectionBatch(const SectionBatch&) = delete;
    SectionBatch& operator=(const SectionBatch&) = delete;

    // A convex piece of 3 to 6 corners in order around it; hatched pieces
    // are drawn again in red through the stipple.
    void add(const Point* corners, int count, const GLfloat colour[4], bool hatched)
    {
        if (m_finished || count < 3 || count > 6)
            return;
        // A hexagon takes four quads.
        if (m_fillCount + 16 > kMaxVertices)
            flush();
        if (count == 4) {
            addQuad(corners, 0, 1, 2, 3, colour, hatched);
            return;
        }
        for (int c = 1; c + 1 < count; ++c)
            addQuad(corners, 0, c, c + 1, c + 1, colour, hatched);
    }

    // Draws what is left and gives the client arrays and the array buffer
    // binding back as they were. The current colour is the caller's to
    // restore.
    void finish()
    {
        if (m_finished)
            return;
        flush();
        glPopClientAttrib();
        if (m_arrayBuffer != 0)
            glBindBuffer(GL_ARRAY_BUFFER, GLuint(m_arrayBuffer));
        m_finished = true;
    }

private:
    // Vertices per draw call. The driver handles batches of a few thousand
    // vertices best: far smaller ones cost a switch of the stipple each, far
    // larger ones are slower to set up.
    static constexpr GLsizei kMaxVertices = 4096;

    void addQuad(const Point* corners, int c0, int c1, int c2, int c3, const GLfloat colour[4],
                 bool hatched)
    {
        for (int corner : {c0, c1, c2, c3}) {
            GLdouble* position = &m_fill[std::size_t(m_fillCount) * 3];
            GLfloat* rgba = &m_fillColours[std::size_t(m_fillCount) * 4];
            std::copy(corners[corner], corners[corner] + 3, position);
            std::copy(colour, colour + 4, rgba);
            ++m_fillCount;
            if (hatched) {
                std::copy(corners[corner], corners[corner] + 3,
                          &m_hatch[std::size_t(m_hatchCount) * 3]);
                ++m_hatchCount;
            }
        }
    }

    // Draws what was gathered, the hatching last, and empties the batch;
    // leaves the stipple off.
    void flush()
    {
        if (m_fillCount == 0)
            return;
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_DOUBLE, 0, m_fill.data());
        glColorPointer(4, GL_FLOAT, 0, m_fillColours.data());
        glDrawArrays(GL_QUADS, 0, m_fillCount);
        glDisableClientState(GL_COLOR_ARRAY);
        if (m_hatchCount > 0) {
            glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
            glVertexPointer(3, GL_DOUBLE, 0, m_hatch.data());
            glEnable(GL_POLYGON_STIPPLE);
            glDrawArrays(GL_QUADS, 0, m_hatchCount);
            glDisable(GL_POLYGON_STIPPLE);
        }
        m_fillCount = 0;
        m_hatchCount = 0;
    }

    std::vector<GLdouble> m_fill;         // kMaxVertices x (x, y, z)
    std::vector<GLfloat> m_fillColours;  // kMaxVertices x (r, g, b, a)
    std::vector<GLdouble> m_hatch;        // the hatched pieces again
    GLsizei m_fillCount = 0;
    GLsizei m_hatchCount = 0;
    GLint m_arrayBuffer = 0;
    bool m_finished = false;
};

} // namespace

// ---------------------------------------------------------------- axial slices

void VaroImageObject::draw(GraphicsObjectRenderAdvisor* advisor, float, float, float, float,
                           float zmin, float zmax)
{
    // The advisor is asked before the data mutex is taken: it may take locks
    // of its own.
    unsigned int colour = 0;
    const bool coloured = askRenderAdvice(advisor, this, RenderAdviceProperty::Color,
                                          RenderAdvicePart::Object, &colour);
    const int channel = int(renderAdviceOr(advisor, this, RenderAdviceProperty::Component,
                                           RenderAdvicePart::Object, 0));

    std::lock_guard<std::mutex> data(m_data->mutex);
    drawSlicesLocked(coloured, colour, channel, zmin, zmax);
}

void VaroImageObject::drawAsSource(GraphicsObjectRenderAdvisor* advisor, float zmin, float zmax)
{
    unsigned int colour = 0;
    const bool coloured = askRenderAdvice(advisor, this, RenderAdviceProperty::Color,
                                          RenderAdvicePart::Object, &colour);
    const int channel = int(renderAdviceOr(advisor, this, RenderAdviceProperty::Component,
                                           RenderAdvicePart::Object, 0));
    drawSlicesLocked(coloured, colour, channel, zmin, zmax);
}

void VaroImageObject::drawSlicesLocked(bool coloured, unsigned int colour, int channel,
                                       float zmin, float zmax)
{
    if (!m_image)
        return;
    glPushAttrib(GL_CURRENT_BIT | GL_PIXEL_MODE_BIT | GL_FOG_BIT | GL_COLOR_BUFFER_BIT);
    if (coloured) {
        const RenderAdviceColor c = RenderAdviceColor::fromValue(colour);
        glColor4ub(c.red, c.green, c.blue, c.alpha);
    }

    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);

    // Texture rows are textureWidth bytes: 1 or 2 for narrow volumes, which
    // the default alignment of 4 would misread.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    setPlainUnpacking(1);

    const double w = m_image->getWidth(), h = m_image->getHeight();
    const double sx = m_image->getSpacing(0), sy = m_image->getSpacing(1);
    const double tw = m_textureWidth, th = m_textureHeight;
    const int depth = std::min(sliceCount(), m_image->getDepth());
    for (int k = 0; k < depth && tw > 0 && th > 0; ++k) {
        const float zc = sliceCentre(k);
        if (!(zmin <= zc && zc <= zmax))
            continue;
        if (!isSliceValidLocked(k) || channel != 0)
            updateSliceLocked(k, channel);
        glTexImage2D(GL_TEXTURE_2D, 0, 1, m_textureWidth, m_textureHeight, 0, GL_LUMINANCE,
                     GL_UNSIGNED_BYTE, sliceBuffer(k));
        glBegin(GL_QUADS);
        glTexCoord2d(0.0, 0.0);
        glVertex3d(0.0, 0.0, zc);
        glTexCoord2d(0.0, h / th);
        glVertex3d(0.0, h * sy, zc);
        glTexCoord2d(w / tw, h / th);
        glVertex3d(w * sx, h * sy, zc);
        glTexCoord2d(w / tw, 0.0);
        glVertex3d(w * sx, 0.0, zc);
        glEnd();
    }

    glPopClientAttrib();
    glDisable(GL_TEXTURE_2D);
    glPopAttrib();
}

void VaroImageObject::draw3D(GraphicsObjectRenderAdvisor* advisor)
{
    if (!m_image)
        return;
    const float sz = m_image->getSpacing(2);
    for (int k = 0; k < m_image->getDepth(); ++k)
        draw(advisor, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, float(k) * sz, float(k + 1) * sz);
}

// ---------------------------------------------------------------- planes

bool VaroImageObject::drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4f& plane)
{
    if (!m_image)
        return true;
    const double a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    const double length = std::sqrt(a * a + b * b + c * c);
    if (!(length > 0.0) || !std::isfinite(length) || !std::isfinite(d))
        return true;  // no plane: nothing to cut

    // Axial planes are drawn as slice textures. The test is relative to the
    // normal's length so that a long normal along z is still axial (and a
    // short one along x is not).
    if (std::fabs(a) <= 0.001 * length && std::fabs(b) <= 0.001 * length) {
        const float zp = float(-d / c);
        const double sz = m_image->getSpacing(2);
        // Half a spacing either side: exactly halfway between two centres
        // both slices are drawn. The margin keeps that true when the plane's
        // z and the centres carry their own rounding.
        const double half = sz / 2;
        const double margin = std::max(std::fabs(sz) * 1e-5,
                                       4.0 * (std::fabs(double(zp)) + std::fabs(sz)) *
                                           std::numeric_limits<float>::epsilon());
        draw(advisor, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, float(zp - half - margin),
             float(zp + half + margin));
        return true;
    }
    drawSection(advisor, a, b, c, d);
    return true;
}

void VaroImageObject::drawSection(GraphicsObjectRenderAdvisor* advisor, double a, double b,
                                  double c, double d)
{
    std::lock_guard<std::mutex> data(m_data->mutex);
    if (d != 0.0 && d != 1.0) {
        a /= d;
        b /= d;
        c /= d;
        d = 1.0;
    }
    const double n[3] = {a, b, c};
    const double s[3] = {m_image->getSpacing(0), m_image->getSpacing(1), m_image->getSpacing(2)};
    const int N[3] = {m_image->getWidth(), m_image->getHeight(), m_image->getDepth()};
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
        return;
    for (int axis = 0; axis < 3; ++axis)
        if (!isUsableSpacing(s[axis]) || N[axis] < 1)
            return;
    if (!m_image->getData() || m_image->getNumberOfFrames() < 1 ||
        m_image->getNumberOfChannels() < 1)
        return;

    // The main axis has the largest |coefficient x spacing| (ties to the
    // later axis): along it the plane moves at most one layer per cell edge.
    const double ax = std::fabs(a) * s[0], by = std::fabs(b) * s[1], cz = std::fabs(c) * s[2];
    const int k = (ax > by && ax > cz) ? 0 : (by <= cz ? 2 : 1);
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    if (n[k] == 0.0)
        return;

    const double low = m_image->getLowerIntensity(0);
    const double window = m_image->getWindow(0);

    double R = 1.0, G = 1.0, B = 1.0, A = 1.0;
    unsigned int colour = 0;
    if (askRenderAdvice(advisor, this, RenderAdviceProperty::Color, RenderAdvicePart::Object,
                        &colour)) {
        const RenderAdviceColor rc = RenderAdviceColor::fromValue(colour);
        R = rc.red / 255.0;
        G = rc.green / 255.0;
        B = rc.blue / 255.0;
        A = rc.alpha / 255.0;
    }
    const int channel = int(renderAdviceOr(advisor, this, RenderAdviceProperty::Component,
                                           RenderAdvicePart::Object, 0));
    if (channel < 0 || channel >= m_image->getNumberOfChannels())
        return;  // the volume has no such channel to read

    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT |
                 GL_POLYGON_STIPPLE_BIT | GL_ENABLE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    setPlainUnpacking(4);
    glPolygonStipple(hatchPattern().bytes);
    glPopClientAttrib();
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    SectionBatch batch;

    // A point of the plane in (u, v, k) coordinates, millimetres.
    struct P
    {
        double u, v, k;
    };

    int cellI = 0, cellJ = 0;
    // One flat-shaded piece of voxel (cellI, cellJ, L) with its corners in
    // order around it; out-of-window voxels are hatched in red over their
    // colour.
    auto piece = [&](int L, std::initializer_list<P> points) {
        if (L < 0 || L >= N[k])
            return;
        int index[3];
        index[u] = cellI;
        index[v] = cellJ;
        index[k] = L;
        const double value = m_image->getValue(index[0], index[1], index[2], 0, channel);
        const double g = windowFactor(value, low, window);
        const double f = std::min(1.0, std::max(0.0, g));
        SectionBatch::Point corners[6];
        int count = 0;
        for (const P& p : points) {
            if (count == 6)
                break;
            SectionBatch::Point& x = corners[count++];
            x[u] = p.u;
            x[v] = p.v;
            x[k] = p.k;
        }
        const GLfloat colour[4] = {GLfloat(f * R), GLfloat(f * G), GLfloat(f * B), GLfloat(A)};
        batch.add(corners, count, colour, g > 1.0 || g < 0.0);
    };

    // The plane's position along k, in voxel units, above grid corner (i, j)
    // of the (u, v) grid. A corner that lies on a layer boundary up to
    // rounding is put on it, so that neighbouring corners never disagree by
    // two layers where the plane moves by exactly one.
    auto cornerLevel = [&](int i, int j) {
        const double pu = double(i) * s[u], pv = double(j) * s[v];
        double qk = (-d - n[u] * pu - n[v] * pv) / n[k] / s[k];
        const double r = std::round(qk);
        if (std::fabs(qk - r) <= 1e-9 * std::max(1.0, std::fabs(r)))
            qk = r;
        return qk;
    };
    // The corners of the rows i and i + 1 of cells, each computed once.
    std::vector<double> lowerRow(std::size_t(N[v]) + 1), upperRow(std::size_t(N[v]) + 1);
    for (int j = 0; j <= N[v]; ++j)
        upperRow[std::size_t(j)] = cornerLevel(0, j);

    bool nonPlanar = false;
    const double Nk = N[k];
    for (int i = 0; i < N[u]; ++i) {
        lowerRow.swap(upperRow);
        for (int j = 0; j <= N[v]; ++j)
            upperRow[std::size_t(j)] = cornerLevel(i + 1, j);
        for (int j = 0; j < N[v]; ++j) {
            cellI = i;
            cellJ = j;
            const double qu[4] = {double(i), double(i + 1), double(i + 1), double(i)};
            const double qv[4] = {double(j), double(j), double(j + 1), double(j + 1)};
            // The corners along k, in voxel units.
            const double q[4] = {lowerRow[std::size_t(j)], upperRow[std::size_t(j)],
                                 upperRow[std::size_t(j) + 1], lowerRow[std::size_t(j) + 1]};
            P p[4];
            double layer[4];
            for (int e = 0; e < 4; ++e) {
                p[e].u = qu[e] * s[u];
                p[e].v = qv[e] * s[v];
                p[e].k = q[e] * s[k];
                layer[e] = std::floor(q[e]);
            }
            // Keep every cell that reaches into the volume, also one whose
            // first corner lies two layers outside.
            const double lowest = std::min(std::min(layer[0], layer[1]), std::min(layer[2], layer[3]));
            const double highest = std::max(std::max(layer[0], layer[1]), std::max(layer[2], layer[3]));
            if (!(highest >= 0.0 && lowest <= Nk - 1.0))
                continue;
            int f[4];
            for (int e = 0; e < 4; ++e)
                f[e] = int(std::min(Nk + 4.0, std::max(-4.0, layer[e])));

            if (f[0] == f[1] && f[1] == f[2] && f[2] == f[3]) {
                piece(f[0], {p[0], p[1], p[2], p[3]});
                continue;
            }

            // The point where edge e (corner e to corner e + 1) meets the
            // boundary at level L.
            auto crossing = [&](int e, int level) {
                const int e1 = (e + 1) % 4;
                const double t = (q[e] - level) / (q[e] - q[e1]);
                P x = p[e];
                x.k = level * s[k];
                if (e % 2 == 0)
                    x.u = p[e].u * (1.0 - t) + p[e1].u * t;
                else
                    x.v = p[e].v * (1.0 - t) + p[e1].v * t;
                return x;
            };

            int crossed[4];
            int m = 0;
            for (int e = 0; e < 4; ++e)
                if (f[e] != f[(e + 1) % 4])
                    crossed[m++] = e;

            if (m == 2) {
                const int e0 = crossed[0], e1 = crossed[1];
                const int level = std::max(f[e0], f[(e0 + 1) % 4]);
                const P x0 = crossing(e0, level), x1 = crossing(e1, level);
                if (e1 == e0 + 2) {
                    piece(f[e0], {x0, x1, p[(e1 + 1) % 4], p[e0]});
                    piece(f[e1], {x1, x0, p[(e0 + 1) % 4], p[e1]});
                } else if (e0 == 0 && e1 == 3) {
                    piece(f[0], {x0, p[0], x1});
                    piece(f[1], {x0, p[1], p[2], p[3], x1});
                } else {
                    const int sc = e1;
                    piece(f[sc], {x0, p[sc], x1});
                    piece(f[e0],
                          {x0, p[(sc + 3) % 4], p[(sc + 2) % 4], p[(sc + 1) % 4], x1});
                }
            } else if (m == 4) {
                int o0 = 0;
                for (int e = 1; e < 4; ++e)
                    if (f[e] < f[o0])
                        o0 = e;
                const int o1 = (o0 + 1) % 4, o2 = (o0 + 2) % 4, o3 = (o0 + 3) % 4;
                const int level1 = f[o1], level2 = f[o2];
                const P y0 = crossing(o0, level1), y1 = crossing(o1, level2),
                        y2 = crossing(o2, level2), y3 = crossing(o3, level1);
                piece(f[o0], {y3, p[o0], y0});
                piece(f[o1], {y0, p[o1], y1, y2, p[o3], y3});
                piece(f[o2], {y1, p[o2], y2});
            } else {
                nonPlanar = true;
            }
        }
    }

    batch.finish();
    if (nonPlanar)
        std::fputs("Rendering skew slice: non-planar plane encountered ... something seems to be "
                   "wrong ...\n",
                   stderr);
    glPopAttrib();
}

// ---------------------------------------------------------------- glyph

void VaroImageObject::drawAtPoint(GraphicsObjectRenderAdvisor* advisor, float x, float y, float z)
{
    if (!m_image)
        return;
    const unsigned int mode = renderAdviceOr(advisor, this, RenderAdviceProperty::DisplayMode,
                                             RenderAdvicePart::Object, 0);
    const int channels = m_image->getNumberOfChannels();
    if (mode != 1 || channels > 3)
        return;
    const float X = x / m_image->getSpacing(0);
    const float Y = y / m_image->getSpacing(1);
    const float Z = z / m_image->getSpacing(2);
    if (!(X >= 0.0f && X < float(m_image->getWidth()) && Y >= 0.0f &&
          Y < float(m_image->getHeight()) && Z >= 0.0f && Z < float(m_image->getDepth())))
        return;
    // Only a vector field (one component per axis) has a glyph.
    if (channels != 3 || !m_image->getData() || m_image->getNumberOfFrames() < 1)
        return;
    float sample[3] = {0.0f, 0.0f, 0.0f};
    {
        std::lock_guard<std::mutex> data(m_data->mutex);
        m_image->getVoxelTriLinear(sample, X, Y, Z);
    }
    const double ex = sample[0], ey = sample[1], ez = sample[2];

    glPushAttrib(GL_LINE_BIT | GL_ENABLE_BIT);
    glBegin(GL_LINES);
    glVertex3d(x, y, z);
    glVertex3d(x + ex, y + ey, z + ez);
    glEnd();

    // The vector's shadow in the slice plane.
    glLineStipple(1, 0x0E0E);
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINES);
    glVertex3d(x, y, z);
    glVertex3d(x + ex, y + ey, z);
    glEnd();

    // Its components, one axis after the other.
    glLineStipple(1, 0x1111);
    glBegin(GL_LINES);
    glVertex3d(x, y, z);
    glVertex3d(x + ex, y, z);
    glVertex3d(x + ex, y, z);
    glVertex3d(x + ex, y + ey, z);
    glVertex3d(x + ex, y + ey, z);
    glVertex3d(x + ex, y + ey, z + ez);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    glPopAttrib();
}
