#pragma once
// Triangle meshes for the measuring and colouring tests: grids, icospheres,
// soups of random triangles, all as plain face vectors, and mesh fragments
// made of them.
#include "segmentation/TriMesh.h"

#include <Common/Maybe.h>
#include <Common/TriFace.h>

#include <QString>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace testutil {

typedef VARO::BRep::Fragment<VARO::BRep::TriFace> Faces;
typedef std::array<double, 3> Point;

inline VARO::BRep::TriFace face(const Point& a, const Point& b, const Point& c)
{
    return VARO::BRep::TriFace(Maybe<Vector4d>(a[0], a[1], a[2]), Maybe<Vector4d>(b[0], b[1], b[2]),
                               Maybe<Vector4d>(c[0], c[1], c[2]));
}

// A grid of nx x ny cells of size step from (x0, y0) at height z, two faces
// per cell.
inline Faces grid(double x0, double y0, double z, double step, int nx, int ny)
{
    Faces f;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const Point a{x0 + i * step, y0 + j * step, z}, b{x0 + (i + 1) * step, y0 + j * step, z};
            const Point c{x0 + (i + 1) * step, y0 + (j + 1) * step, z}, d{x0 + i * step, y0 + (j + 1) * step, z};
            f.append(face(a, b, c));
            f.append(face(a, c, d));
        }
    return f;
}

// The icosahedron subdivided `levels` times (20 * 4^levels faces), its
// vertices on the sphere of the radius about the centre; noise, when given,
// moves every distinct vertex radially by a uniform amount in [-noise, noise].
inline Faces icosphere(int levels, double radius, const Point& centre, double noise = 0.0,
                       unsigned seed = 1)
{
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Point> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> tri = {
        {0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
        {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    auto unit = [](Point p) {
        const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        return Point{p[0] / l, p[1] / l, p[2] / l};
    };
    for (Point& p : v)
        p = unit(p);
    for (int l = 0; l < levels; ++l) {
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            const std::pair<int, int> key(std::min(a, b), std::max(a, b));
            auto it = middle.find(key);
            if (it != middle.end())
                return it->second;
            v.push_back(unit(Point{(v[a][0] + v[b][0]) / 2, (v[a][1] + v[b][1]) / 2,
                                   (v[a][2] + v[b][2]) / 2}));
            middle[key] = int(v.size()) - 1;
            return int(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& f : tri) {
            const int a = mid(f[0], f[1]), b = mid(f[1], f[2]), c = mid(f[2], f[0]);
            next.push_back({f[0], a, c});
            next.push_back({f[1], b, a});
            next.push_back({f[2], c, b});
            next.push_back({a, b, c});
        }
        tri.swap(next);
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    std::vector<Point> placed;
    for (const Point& p : v) {
        const double r = radius + (noise > 0 ? jitter(random) : 0.0);
        placed.push_back(Point{centre[0] + r * p[0], centre[1] + r * p[1], centre[2] + r * p[2]});
    }
    Faces f;
    for (const auto& t3 : tri)
        f.append(face(placed[t3[0]], placed[t3[1]], placed[t3[2]]));
    return f;
}

// Every vertex moved to centre + factor * (vertex - centre).
inline Faces scaled(const Faces& faces, double factor, const Point& centre)
{
    Faces f;
    for (const VARO::BRep::TriFace& x : faces) {
        Point p[3];
        for (int k = 0; k < 3; ++k) {
            const Maybe<Vector4d>& v = *x.vertex(k);
            for (int c = 0; c < 3; ++c)
                p[k][c] = centre[c] + factor * (v[c] / v[3] - centre[c]);
        }
        f.append(face(p[0], p[1], p[2]));
    }
    return f;
}

// n random triangles with corners in the box [lo, hi]^3.
inline Faces soup(int n, double lo, double hi, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    Faces f;
    for (int i = 0; i < n; ++i) {
        Point p[3];
        for (Point& q : p)
            q = Point{u(random), u(random), u(random)};
        f.append(face(p[0], p[1], p[2]));
    }
    return f;
}


// A labelled mesh fragment holding these faces.
inline std::unique_ptr<TriMeshFragment> fragmentOf(const Faces& faces, const QString& label)
{
    auto f = std::make_unique<TriMeshFragment>();
    f->setLabel(label);
    for (const VARO::BRep::TriFace& x : faces)
        f->addFace(x);
    return f;
}
} // namespace testutil
