#pragma once
// An image object for layer and view tests: it answers what the test sets
// (extents, content, slice walk, granularity, edge points) and records every
// draw with its advisor, arguments, current colour, clip plane 0 (in the
// object's own coordinates) and how often it was prepared for rendering.
#include "segmentation/EdgePoint.h"
#include "views/ImageObject.h"

#include <Common/Vector.h>

#include <GL/gl.h>

#include <cmath>
#include <functional>
#include <vector>

namespace testutil {

// An image object whose answers the test sets and which records how it is
// drawn: the operation, the advisor, the arguments and the current colour.
class RecordingImageObject : public ImageObject
{
public:
    struct Drawn
    {
        const char* op;
        GraphicsObjectRenderAdvisor* advisor;
        std::vector<float> args;
        float colour[4];
        bool clipped;          // clip plane 0 enabled
        double clipPlane[4];   // its plane in the object's coordinates
    };

    explicit RecordingImageObject(const QString& label = "fake") : ImageObject(label, nullptr) {}

    float ex = 0, ey = 0, ez = 0, gran = 1.0f, first = 0.0f;
    bool content = true;
    std::function<float(float)> next = [](float z) { return z; };
    std::function<float(float)> previous = [](float z) { return z; };
    std::vector<EdgePoint> points;
    std::vector<Drawn> drawn;
    // Runs inside every draw, with the advisor the object was handed.
    std::function<void(GraphicsObjectRenderAdvisor*)> during;

    int prepared = 0;
    void prepareRendering() override { ++prepared; }
    float extentX() const override { return ex; }
    float extentY() const override { return ey; }
    float extentZ() const override { return ez; }
    bool hasContent() const override { return content; }
    float firstSlicePosition() const override { return first; }
    float nextSlicePosition(float z) const override { return next(z); }
    float previousSlicePosition(float z) const override { return previous(z); }
    float granularity() const override { return gran; }
    // All points, or (with nearOnly) those within the tolerance in x, y and z.
    bool nearOnly = false;
    // Every edge-point query: x, y, z, tolerance.
    std::vector<std::vector<float>> queries;
    QList<EdgePoint*>* edgePointsNear(float x, float y, float z, float tolerance) override
    {
        queries.push_back({x, y, z, tolerance});
        auto* list = new QList<EdgePoint*>();
        for (EdgePoint& p : points)
            if (!nearOnly
                || (std::fabs(p.x() - x) <= tolerance && std::fabs(p.y() - y) <= tolerance
                    && std::fabs(p.z() - z) <= tolerance))
                list->append(&p);
        return list;
    }
    QList<GraphicsObject*>* objectsNear(float, float, float, float) override
    {
        return new QList<GraphicsObject*>{this};
    }

    void record(const char* op, GraphicsObjectRenderAdvisor* advisor, std::vector<float> args)
    {
        Drawn d{op, advisor, std::move(args), {}, false, {}};
        glGetFloatv(GL_CURRENT_COLOR, d.colour);
        d.clipped = glIsEnabled(GL_CLIP_PLANE0);
        if (d.clipped) {
            // glGetClipPlane answers in eye coordinates: back through the
            // model-view matrix (row vector times M).
            double eye[4], m[16];
            glGetClipPlane(GL_CLIP_PLANE0, eye);
            glGetDoublev(GL_MODELVIEW_MATRIX, m);
            for (int c = 0; c < 4; ++c)
                d.clipPlane[c] = eye[0] * m[4 * c] + eye[1] * m[4 * c + 1]
                                 + eye[2] * m[4 * c + 2] + eye[3] * m[4 * c + 3];
        }
        drawn.push_back(d);
        if (during)
            during(advisor);
    }
    using ImageObject::drawAtPoint;
    using ImageObject::drawInPlane;
    void draw(GraphicsObjectRenderAdvisor* a, float x0, float x1, float y0, float y1, float z0,
              float z1) override
    {
        record("draw", a, {x0, x1, y0, y1, z0, z1});
    }
    void drawAtPoint(GraphicsObjectRenderAdvisor* a, float x, float y, float z) override
    {
        record("drawAtPoint", a, {x, y, z});
    }
    bool drawInPlane(GraphicsObjectRenderAdvisor* a, const Vector4f& p) override
    {
        record("drawInPlane", a, {p[0], p[1], p[2], p[3]});
        return true;
    }
    void draw3D(GraphicsObjectRenderAdvisor* a) override { record("draw3D", a, {}); }
};

} // namespace testutil
