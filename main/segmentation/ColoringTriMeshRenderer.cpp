/*
 * Draws a triangle mesh in colour bands that follow a fixed ramp. For each draw, the samples are
 * copied into a sorted list, each face vertex is looked up there by position, and its value is
 * divided by the largest one. A face with three values is then cut at the ramp stops between its
 * lowest and highest value and sent as one triangle strip, so that no piece spans a stop and
 * linear shading cannot skip a colour. Drawing needs a current OpenGL context and changes its
 * lighting and material state.
 */
#include "segmentation/ColoringTriMeshRenderer.h"

#include "views/SparselySampledImageObject.h"
#include "segmentation/TriMesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <utility>
#include <vector>

using VARO::BRep::TriFace;

ImageRenderer::ImageRenderer(const QString& label, QObject* parent) : ImageObject(label, parent) {}

ImageRenderer::~ImageRenderer() = default;

namespace {

struct Stop
{
    double position;
    float colour[4];
};

// Positions must ascend strictly from 0 to 1: setRampMaterial divides by the gap between
// neighbours, and draw3D walks them upwards. Each black stop lies 0.01 from two stops of equal
// colour, which makes the thin line.
const Stop kRamp[ColoringTriMeshRenderer::RampSize] = {
    {0.00, {0, 0, 1, 1}},  // blue
    {0.24, {0, 1, 1, 1}},  // cyan
    {0.25, {0, 0, 0, 1}},  // black
    {0.26, {0, 1, 1, 1}},  // cyan
    {0.49, {0, 1, 0, 1}},  // green
    {0.50, {0, 0, 0, 1}},  // black
    {0.51, {0, 1, 0, 1}},  // green
    {0.74, {1, 1, 0, 1}},  // yellow
    {0.75, {0, 0, 0, 1}},  // black
    {0.76, {1, 1, 0, 1}},  // yellow
    {1.00, {1, 0, 0, 1}},  // red
};

typedef std::vector<std::pair<Vector3d, double>> SampleList;

// The value at p in the ascending sample list, the map's own key order.
const double* lookUp(const SampleList& samples, const Vector3d& p)
{
    // The match is exact, without tolerance: a position that differs from its sample key by a
    // rounding error has no value.
    const auto it = std::lower_bound(
        samples.begin(), samples.end(), p,
        [](const std::pair<Vector3d, double>& s, const Vector3d& key) { return s.first < key; });
    if (it == samples.end() || p < it->first)
        return nullptr;
    // Points into the list, so the list must not change while the result is in use.
    return &it->second;
}

Vector3d position(const Maybe<Vector4d>& v)
{
    // From homogeneous coordinates: (2, 4, 6, 2) gives (1, 2, 3). The fourth component must not be
    // 0.
    return Vector3d(v[0] / v[3], v[1] / v[3], v[2] / v[3]);
}

// The point at level lambda on the way from `from` (value a) to `to`
// (value b), a <= lambda < b.
Vector3d along(const Vector3d& from, double a, const Vector3d& to, double b, double lambda)
{
    // With a = 0.2, b = 0.6 and lambda = 0.3, t is 0.25, a quarter of the way. Equal a and b would
    // divide by zero, which the loops in draw3D rule out.
    const double t = (lambda - a) / (b - a);
    return Vector3d(from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t,
                    from[2] + (to[2] - from[2]) * t);
}

void vertex(const Vector3d& p)
{
    glVertex3d(p[0], p[1], p[2]);
}

} // namespace

ColoringTriMeshRenderer::ColoringTriMeshRenderer(TriMeshFragment* mesh,
                                                 SparselySampledImageObject* values,
                                                 const QString& label, QObject* parent)
    : ImageRenderer(label, parent), m_mesh(mesh), m_values(values), m_count(RampSize)
{
    for (int i = 0; i < RampSize; ++i) {
        m_position[i] = kRamp[i].position;
        for (int k = 0; k < 4; ++k)
            m_colour[i][k] = kRamp[i].colour[k];
    }
}

ColoringTriMeshRenderer::~ColoringTriMeshRenderer() = default;

QList<ImageObject*> ColoringTriMeshRenderer::sources() const
{
    QList<ImageObject*> list;
    if (m_mesh) {
        GraphicsObject* top = m_mesh.data();
        // Climbs to the topmost graphics object; a mesh without parent is tested itself.
        while (GraphicsObject* up = top->parentGraphicsObject())
            top = up;
        if (auto* image = dynamic_cast<ImageObject*>(top))
            list.append(image);
    }
    if (m_values)
        list.append(m_values.data());
    return list;
}

void ColoringTriMeshRenderer::setRampMaterial(int i, double v)
{
    GLfloat colour[4];
    if (i <= 0 || i >= m_count) {
        const float* c = m_colour[i <= 0 ? 0 : m_count - 1];
        std::copy(c, c + 4, colour);
    } else {
        // Example: i = 2 and v = 0.245 weigh cyan and black by 0.5 each, giving (0, 0.5, 0.5, 1).
        // At v equal to stop i, the colour is that of the stop itself.
        const double span = m_position[i] - m_position[i - 1];
        const double low = (m_position[i] - v) / span;
        const double high = (v - m_position[i - 1]) / span;
        for (int k = 0; k < 4; ++k)
            colour[k] = GLfloat(double(m_colour[i - 1][k]) * low + double(m_colour[i][k]) * high);
    }
    // One of the few OpenGL calls allowed between glBegin and glEnd, where draw3D uses it for each
    // strip point.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
}

void ColoringTriMeshRenderer::draw3D(GraphicsObjectRenderAdvisor*)
{
    TriMeshFragment* mesh = m_mesh.data();
    SparselySampledImageObject* values = m_values.data();
    if (!mesh || !values)
        return;
    const VARO::BRep::Fragment<TriFace> faces = mesh->faceSnapshot();

    // The samples once, in ascending key order, and their largest value.
    SampleList samples;
    // Starting at 0 keeps the divisor from becoming negative: without a positive sample it stays
    // 0, and the division below is skipped.
    double largest = 0.0;
    for (QMapIterator<Vector3d, double> it = values->sampleIterator(); it.hasNext();) {
        it.next();
        samples.emplace_back(it.key(), it.value());
        largest = std::max(largest, it.value());
    }

    GLubyte stipple[128];
    for (int r = 0; r < 32; ++r)
        for (int b = 0; b < 4; ++b)
            stipple[r * 4 + b] = GLubyte(1u << (r % 8));
    glPolygonStipple(stipple);
    const GLfloat specular[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 2.0f);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);

    for (const TriFace& face : faces) {
        const Maybe<Vector4d> n = face.normal();
        Vector3d p[3];
        const double* value[3];
        bool complete = true;
        for (int k = 0; k < 3; ++k) {
            p[k] = position(*face.vertex(k));
            value[k] = lookUp(samples, p[k]);
            complete = complete && value[k];
        }
        if (!complete) {
            const GLfloat red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, red);
            glEnable(GL_POLYGON_STIPPLE);
            glBegin(GL_TRIANGLES);
            glNormal3d(n[0], n[1], n[2]);
            for (int k = 0; k < 3; ++k)
                glVertex4dv(face.vertex(k)->data());
            glEnd();
            // Switched off at once, or the coloured faces that follow would be hatched too.
            glDisable(GL_POLYGON_STIPPLE);
            continue;
        }

        // Normalised values; with M = 0 every value is 0 (blue).
        double w[3];
        for (int k = 0; k < 3; ++k)
            w[k] = largest > 0.0 ? *value[k] / largest : 0.0;
        int order[3] = {0, 1, 2};
        std::stable_sort(order, order + 3, [&](int a, int b) { return w[a] < w[b]; });
        // An odd number of inversions means that L, C, H runs round the face the other way. Values
        // 0.5, 0.2, 0.8 give the order 1, 0, 2 with one inversion, hence GL_CW.
        int inversions = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                inversions += order[a] > order[b];
        // The face normal stays on the front side under two-sided lighting.
        glFrontFace(inversions % 2 ? GL_CW : GL_CCW);
        glShadeModel(GL_SMOOTH);

        const int L = order[0], C = order[1], H = order[2];
        const double wL = w[L], wC = w[C], wH = w[H];
        // Finds the first stop strictly above wL, so the first cut has a level greater than the
        // value it starts from. For wL = 0 this is stop 1; for wL = 1 it is m_count, which selects
        // the last colour.
        int i = 0;
        while (i < m_count && !(m_position[i] > wL))
            ++i;
        glBegin(GL_TRIANGLE_STRIP);
        glNormal3d(n[0], n[1], n[2]);
        setRampMaterial(i, wL);
        vertex(p[L]);
        // Each new point on an edge is found from the previous one on it.
        Vector3d onLC = p[L], onLH = p[L];
        double atLC = wL, atLH = wL;
        // With values 0.1, 0.3 and 0.6, stops 1 to 3 cut L-C and L-H here, and stops 4 to 6 cut
        // L-H and C-H below: 15 strip points in all. If all three values are equal, both loops are
        // empty and the plain triangle remains.
        for (; i < m_count && m_position[i] < wC; ++i) {
            const double level = m_position[i];
            setRampMaterial(i, level);
            onLC = along(onLC, atLC, p[C], wC, level);
            atLC = level;
            vertex(onLC);
            onLH = along(onLH, atLH, p[H], wH, level);
            atLH = level;
            vertex(onLH);
        }
        setRampMaterial(i, wC);
        vertex(p[C]);
        Vector3d onCH = p[C];
        double atCH = wC;
        // The long edge L-H now comes first, because C was the last point on the other side and
        // the strip must alternate between sides. A stop equal to wC is handled here, its cut on
        // C-H falling on C itself.
        for (; i < m_count && m_position[i] < wH; ++i) {
            const double level = m_position[i];
            setRampMaterial(i, level);
            onLH = along(onLH, atLH, p[H], wH, level);
            atLH = level;
            vertex(onLH);
            onCH = along(onCH, atCH, p[H], wH, level);
            atCH = level;
            vertex(onCH);
        }
        setRampMaterial(i, wH);
        vertex(p[H]);
        glEnd();
    }

    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_NORMALIZE);
    glDisable(GL_DEPTH_TEST);
}
