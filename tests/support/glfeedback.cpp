/*
 * Captures the primitives GL would rasterize: draw runs in feedback mode, then the flat float
 * buffer is walked token by token into points, lines and polygons. A GL context must be current on
 * entry and still be current when draw returns.
 */
#include "glfeedback.h"

#include <gtest/gtest.h>

#include <string>

namespace testutil {

std::vector<FeedbackPrimitive> feedback(const std::function<void()>& draw, int bufferFloats)
{
    std::vector<GLfloat> buffer(static_cast<std::size_t>(bufferFloats));
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint count = glRenderMode(GL_RENDER);
    // An overflow gives a negative count, so the loop below does not run and the result is empty.
    EXPECT_GE(count, 0) << "feedback buffer overflow";
    std::vector<FeedbackPrimitive> result;
    GLint k = 0;
    auto vertex = [&] {
        FeedbackVertex v;
        v.x = buffer[k];
        v.y = buffer[k + 1];
        v.z = buffer[k + 2];
        v.r = buffer[k + 3];
        v.g = buffer[k + 4];
        v.b = buffer[k + 5];
        v.a = buffer[k + 6];
        // x, y, z and four colour values make 7 floats; a triangle takes 23 with its token and
        // corner count.
        k += 7;
        return v;
    };
    while (k < count) {
        const int token = static_cast<int>(buffer[k++]);
        FeedbackPrimitive p;
        switch (token) {
        case GL_POINT_TOKEN:
            p.kind = FeedbackPrimitive::Point;
            p.vertices.push_back(vertex());
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            p.kind = FeedbackPrimitive::Line;
            p.vertices.push_back(vertex());
            p.vertices.push_back(vertex());
            break;
        case GL_POLYGON_TOKEN: {
            p.kind = FeedbackPrimitive::Polygon;
            const int n = static_cast<int>(buffer[k++]);
            for (int i = 0; i < n; ++i)
                p.vertices.push_back(vertex());
            break;
        }
        default:
            // The length of an unknown record cannot be told, so parsing stops and returns the
            // primitives read so far.
            ADD_FAILURE() << "unexpected feedback token " << token;
            return result;
        }
        result.push_back(p);
    }
    return result;
}

} // namespace testutil
