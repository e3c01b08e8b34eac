/*
 * Triangles are arranged in a binary tree of boxes so that a point or line query reaches few of
 * them. The constructor turns the corners into plain 3D points, puts faces that its bounds cannot
 * cover on lists asked by every query, and lets build split the rest. A query works through its
 * list, then walks the tree with a stack of its own, so queries share only data that no longer
 * changes after construction. Faces that survive the box tests go to considerClosest or
 * considerLine, which repeat the tests of the brute-force scans and add a tie rule, because the
 * tree does not visit faces in index order.
 */
#include "segmentation/MeshSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

using VARO::BRep::TriFace;

namespace {

// A range of more than 4 faces is split in half: 5 faces become leaves of 2 and 3.
const int kLeafSize = 4;
// Also the start value of empty bounds: the first min or max against it takes the other operand.
const double kInfinity = std::numeric_limits<double>::infinity();

// Boxes are widened, and lower bounds loosened, by this fraction of the
// coordinates' magnitude: far more than the rounding of the library's
// answers, far less than anything that would cost time.
const double kRelativeMargin = 1e-7;
// A face whose area is below this fraction of its longest edge squared is a
// sliver: its plane and normal are too ill-conditioned to bound the library's
// closest-point answer by the face itself.
const double kSliverRatio = 1e-4;

double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void sub3(const double a[3], const double b[3], double out[3])
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// out must not be the same array as a or b, since its first components are written before all
// inputs have been read.
void cross3(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool finite3(const double a[3])
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// The dehomogenised point of v; false when w is 0 or a coordinate is not
// finite.
bool dehomogenise(const Vector4d& v, double out[3])
{
    // A NaN w gets past this test, but the quotients are then NaN and finite3 turns them down. On
    // false, out may be untouched or hold unusable values.
    if (!(v[3] != 0.0))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = v[k] / v[3];
    return finite3(out);
}

// Squared distance from p to the closed triangle abc (Ericson's regions).
double pointTriangleSquared(const double p[3], const double a[3], const double b[3],
                            const double c[3])
{
    // The tests run in a fixed order: corner a, corner b, edge ab, corner c, edge ac, edge bc,
    // interior. Each relies on the earlier ones having failed. Example: a = (0,0,0), b = (1,0,0),
    // c = (0,1,0), p = (0.25,0.25,2) gives vc = 0.25, vb = 0.25, va = 0.5, so q = (0.25,0.25,0)
    // and the result is 4.
    double ab[3], ac[3], ap[3], q[3];
    sub3(b, a, ab);
    sub3(c, a, ac);
    sub3(p, a, ap);
    const double d1 = dot3(ab, ap), d2 = dot3(ac, ap);
    auto squaredTo = [&](const double x[3]) {
        double d[3];
        sub3(p, x, d);
        return dot3(d, d);
    };
    // p lies behind a along both edges that leave it, so a itself is the closest point.
    if (d1 <= 0 && d2 <= 0)
        return dot3(ap, ap);
    double bp[3];
    sub3(p, b, bp);
    const double d3 = dot3(ab, bp), d4 = dot3(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return dot3(bp, bp);
    // vc, and below it vb and va, are the unscaled barycentric weights of c, b and a. A weight <=
    // 0 puts p on the outer side of the opposite edge.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        // d1 - d3 is the squared length of ab. With d1 >= 0 and d3 <= 0, v stays between 0 and 1,
        // so q lies on the edge.
        const double v = d1 / (d1 - d3);
        for (int k = 0; k < 3; ++k)
            q[k] = a[k] + v * ab[k];
        return squaredTo(q);
    }
    double cp[3];
    sub3(p, c, cp);
    const double d5 = dot3(ab, cp), d6 = dot3(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return dot3(cp, cp);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        for (int k = 0; k < 3; ++k)
            q[k] = a[k] + w * ac[k];
        return squaredTo(q);
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        // The two terms are the projections of bp on b-to-c and of cp on c-to-b; their sum is the
        // squared length of bc.
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        for (int k = 0; k < 3; ++k)
            q[k] = b[k] + w * (c[k] - b[k]);
        return squaredTo(q);
    }
    // All three weights are positive here, so p projects into the interior; dividing by their sum
    // makes them add up to 1.
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    for (int k = 0; k < 3; ++k)
        q[k] = a[k] + ab[k] * v + ac[k] * w;
    return squaredTo(q);
}

// Zero inside or on the box; outside, only the axes on which p sticks out count. For a box from 0
// to 2 on each axis and p = (5,1,-1) the result is 9 + 0 + 1 = 10. No point in the box is nearer,
// which makes this a lower bound for all faces below a node.
double boxSquared(const double p[3], const double lo[3], const double hi[3])
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = p[k] < lo[k] ? lo[k] - p[k] : (p[k] > hi[k] ? p[k] - hi[k] : 0.0);
        s += d * d;
    }
    return s;
}

// Whether the infinite line through o with direction u meets the box.
bool lineMeetsBox(const double o[3], const double u[3], const double lo[3], const double hi[3])
{
    // The interval of line parameters inside all slabs seen so far. It starts unbounded on both
    // sides because hits behind the start point count too.
    double tmin = -kInfinity, tmax = kInfinity;
    for (int k = 0; k < 3; ++k) {
        // Parallel to this slab: dividing would give infinities, or NaN when o lies on a bounding
        // plane, so the position alone decides.
        if (u[k] == 0.0) {
            if (o[k] < lo[k] || o[k] > hi[k])
                return false;
            continue;
        }
        double t1 = (lo[k] - o[k]) / u[k];
        double t2 = (hi[k] - o[k]) / u[k];
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        // Strictly greater, so a line that only touches an edge or corner of the box still meets
        // it.
        if (tmin > tmax)
            return false;
    }
    return true;
}

} // namespace

double dehomogenisedDistance(const Vector4d& a, const Vector4d& b)
{
    // Each point is divided by its own w, so scaled forms of one point agree: (2,4,6,2) and
    // (1,2,3,1) are at distance 0. There is no check for w = 0; callers test the result with
    // isfinite.
    const double dx = a[0] / a[3] - b[0] / b[3];
    const double dy = a[1] / a[3] - b[1] / b[3];
    const double dz = a[2] / a[3] - b[2] / b[3];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---------------------------------------------------------------- reference scans

Maybe<Matrix4d> MeshSearch::lineThrough(const Maybe<Vector4d>& from, const Maybe<Vector4d>& direction)
{
    return Maybe<Matrix4d>(from, from + direction);
}

Maybe<Vector4d> MeshSearch::lineHit(const TriFace& face, const Maybe<Matrix4d>& line)
{
    if (!face.isValid() || !line.isValid())
        return Maybe<Vector4d>();
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = face.edge(i).side(line);
    // Both signs are accepted, so a line may pass through the face from either side. A single zero
    // means the line meets an edge's line and still counts as a hit: (0.2, 0, 0.5) passes, (0.2,
    // -0.1, 0.5) does not. A NaN fails both tests and gives no hit.
    const bool nonNegative = s[0] >= 0.0 && s[1] >= 0.0 && s[2] >= 0.0;
    const bool nonPositive = s[0] <= 0.0 && s[1] <= 0.0 && s[2] <= 0.0;
    const bool allZero = s[0] == 0.0 && s[1] == 0.0 && s[2] == 0.0;
    if (!(nonNegative || nonPositive) || allZero)
        return Maybe<Vector4d>();
    return face.plane().intersect(line);
}

MeshSearch::Answer MeshSearch::closestPointBruteForce(const Faces& faces, const Maybe<Vector4d>& p)
{
    Answer best;
    double bestDistance = 0.0;
    int index = 0;
    for (const TriFace& face : faces) {
        // Counted before any continue, so skipped faces keep their place in the numbering.
        const int i = index++;
        const Maybe<Vector4d> c = face.closestPoint(p);
        if (!c.isValid())
            continue;
        const double d = dehomogenisedDistance(c, p);
        // A degenerate face answers a point at infinity or (0, 0, 0, 0): its
        // distance is not finite and it must not hide the faces after it.
        if (!std::isfinite(d))
            continue;
        // The first usable face is taken whatever bestDistance holds. After that, strict less-than
        // keeps the lowest index on a tie, the rule that considerClosest has to reproduce.
        if (best.face < 0 || d < bestDistance) {
            best.point = c;
            best.face = i;
            bestDistance = d;
        }
    }
    return best;
}

MeshSearch::Answer MeshSearch::nearestLineHitBruteForce(const Faces& faces,
                                                        const Maybe<Vector4d>& from,
                                                        const Maybe<Vector4d>& direction)
{
    const Maybe<Matrix4d> line = lineThrough(from, direction);
    Answer best;
    double bestSquared = 0.0;
    int index = 0;
    for (const TriFace& face : faces) {
        const int i = index++;
        const Maybe<Vector4d> h = lineHit(face, line);
        // A hit at infinity (w = 0: a line parallel to the face's plane) is
        // no partner.
        if (!h.isValid() || h[3] == 0.0)
            continue;
        // considerLine uses the same expression, so both searches compare identical values.
        const double d = (h - from).squaredLength();
        if (!std::isfinite(d))
            continue;
        if (best.face < 0 || d < bestSquared) {
            best.point = h;
            best.face = i;
            bestSquared = d;
        }
    }
    return best;
}

// ---------------------------------------------------------------- the tree

MeshSearch::MeshSearch(const Faces& faces) : m_faces(faces)
{
    const int n = static_cast<int>(faces.size());
    std::vector<double> centroids(static_cast<std::size_t>(n) * 3);
    std::vector<Corners> corners(static_cast<std::size_t>(n));
    double lo[3] = {kInfinity, kInfinity, kInfinity};
    double hi[3] = {-kInfinity, -kInfinity, -kInfinity};
    double largest = 0.0;
    for (int f = 0; f < n; ++f) {
        const TriFace& face = faces[static_cast<std::size_t>(f)];
        Corners& c = corners[static_cast<std::size_t>(f)];
        bool finite = true;
        for (int k = 0; k < 3; ++k)
            finite = dehomogenise(*face.vertex(k), c.v[k]) && finite;
        if (!finite) {
            // Not bounded by a box: asked by every query.
            m_pointAlways.push_back(f);
            m_lineAlways.push_back(f);
            continue;
        }
        double e0[3], e1[3], e2[3], n3[3];
        sub3(c.v[1], c.v[0], e0);
        sub3(c.v[2], c.v[1], e1);
        sub3(c.v[0], c.v[2], e2);
        cross3(e0, e1, n3);
        const double longest = std::max({dot3(e0, e0), dot3(e1, e1), dot3(e2, e2)});
        const double area = std::sqrt(dot3(n3, n3));
        // area is the length of the cross product, twice the triangle's area. A base of 1 with a
        // height of 0.00005 gives 0.00005, not above 0.0001 * 1, so it is a sliver. The negated
        // comparison also catches faces shrunk to a point (0 > 0 is false) and NaN.
        c.sliver = !(area > kSliverRatio * longest);
        if (c.sliver)
            m_pointAlways.push_back(f);
        for (int k = 0; k < 3; ++k) {
            centroids[static_cast<std::size_t>(f) * 3 + k] = (c.v[0][k] + c.v[1][k] + c.v[2][k]) / 3.0;
            for (int j = 0; j < 3; ++j) {
                lo[k] = std::min(lo[k], c.v[j][k]);
                hi[k] = std::max(hi[k], c.v[j][k]);
                largest = std::max(largest, std::fabs(c.v[j][k]));
            }
        }
        // Slivers get a tree slot as well, because line queries find them only through the tree.
        m_order.push_back(f);
    }
    // Without nodes, a query ends after its list of always-asked faces.
    if (m_order.empty())
        return;
    // The extent can exceed every coordinate: x from -3 to 5 gives a largest coordinate of 5 but
    // an extent of 8, hence a scale of 8 and a margin of 0.0000008.
    for (int k = 0; k < 3; ++k)
        largest = std::max(largest, hi[k] - lo[k]);
    m_scale = largest;
    m_margin = kRelativeMargin * m_scale;

    m_nodes.reserve(2 * m_order.size() / kLeafSize + 2);
    // Face bounds for the node boxes, by face index.
    m_corners = corners;
    build(0, static_cast<int>(m_order.size()), centroids);
    // During build, corners were looked up by face index while m_order was being rearranged. From
    // here on m_corners[s] belongs to face m_order[s], the pairing the leaf loop of closestPoint
    // relies on.
    m_corners.clear();
    m_corners.reserve(m_order.size());
    for (int f : m_order)
        m_corners.push_back(corners[static_cast<std::size_t>(f)]);
}

// Builds the subtree over m_order[first .. first + count), reordering that range, and returns its
// node index. m_margin and the corners by face index must be set before the call.
int MeshSearch::build(int first, int count, std::vector<double>& centroids)
{
    const int index = static_cast<int>(m_nodes.size());
    // The slot is taken before the children are built, which puts the left child at index + 1. The
    // node is filled in a local copy, since the recursive calls may make m_nodes grow and move its
    // elements.
    m_nodes.push_back(Node());
    Node node;
    double clo[3] = {kInfinity, kInfinity, kInfinity};
    double chi[3] = {-kInfinity, -kInfinity, -kInfinity};
    for (int k = 0; k < 3; ++k) {
        node.lo[k] = kInfinity;
        node.hi[k] = -kInfinity;
    }
    for (int s = first; s < first + count; ++s) {
        const int f = m_order[static_cast<std::size_t>(s)];
        const Corners& c = m_corners[static_cast<std::size_t>(f)];
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) {
                node.lo[k] = std::min(node.lo[k], c.v[j][k]);
                node.hi[k] = std::max(node.hi[k], c.v[j][k]);
            }
            const double m = centroids[static_cast<std::size_t>(f) * 3 + k];
            clo[k] = std::min(clo[k], m);
            chi[k] = std::max(chi[k], m);
        }
    }
    // The margin absorbs rounding in the queries' box tests and gives flat boxes, such as that of
    // faces in one axis-aligned plane, some thickness.
    for (int k = 0; k < 3; ++k) {
        node.lo[k] -= m_margin;
        node.hi[k] += m_margin;
    }
    node.first = first;
    node.count = count;
    node.right = -1;
    if (count > kLeafSize) {
        // Splits along the axis on which the centroids spread most.
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (chi[k] - clo[k] > chi[axis] - clo[axis])
                axis = k;
        // The split goes by count, not by position, so both halves are non-empty and recursion
        // ends even when all centroids coincide. It also keeps the depth near the logarithm of the
        // face count.
        const int middle = first + count / 2;
        std::nth_element(m_order.begin() + first, m_order.begin() + middle,
                         m_order.begin() + first + count, [&](int a, int b) {
                             return centroids[static_cast<std::size_t>(a) * 3 + axis] <
                                    centroids[static_cast<std::size_t>(b) * 3 + axis];
                         });
        // A count of 0 is what marks an inner node for the queries.
        node.count = 0;
        // The left half has to come first: queries find it at the parent's index + 1, and only the
        // right child's index is stored.
        build(first, middle - first, centroids);
        node.right = build(middle, first + count - middle, centroids);
    }
    m_nodes[static_cast<std::size_t>(index)] = node;
    return index;
}

// ---------------------------------------------------------------- queries

bool MeshSearch::considerClosest(int face, const Maybe<Vector4d>& p, Answer& best,
                                 double& bestDistance) const
{
    const Maybe<Vector4d> c = m_faces[static_cast<std::size_t>(face)].closestPoint(p);
    if (!c.isValid())
        return false;
    const double d = dehomogenisedDistance(c, p);
    if (!std::isfinite(d))
        return false;
    // Faces arrive in tree order, so a tie needs the index: if face 7 was taken first and face 3
    // is equally far, face 3 replaces it, as the scan would have chosen.
    if (best.face < 0 || d < bestDistance || (d == bestDistance && face < best.face)) {
        best.point = c;
        best.face = face;
        bestDistance = d;
        return true;
    }
    return false;
}

MeshSearch::Answer MeshSearch::closestPoint(const Maybe<Vector4d>& p) const
{
    double q[3];
    if (!p.isValid() || !dehomogenise(p, q))
        return closestPointBruteForce(m_faces, p);

    Answer best;
    double bestDistance = kInfinity;
    // Slivers and faces without finite corners go first; an answer among them already tightens the
    // limit for the tree walk.
    for (int f : m_pointAlways)
        considerClosest(f, p, best, bestDistance);
    if (m_nodes.empty())
        return best;

    // Rounding grows with the coordinates, so a query point far from the mesh raises the scale and
    // loosens the limit.
    const double scale = std::max({m_scale, std::fabs(q[0]), std::fabs(q[1]), std::fabs(q[2])});
    // The largest squared lower bound that may still hold a winner.
    auto limit = [&]() {
        if (best.face < 0)
            return kInfinity;
        // With a best distance of 2 and a scale of 10 the limit is 2.0000012, squared because the
        // lower bounds are squared distances. Without the allowance, rounding could drop a face
        // that wins or ties.
        const double l = bestDistance + kRelativeMargin * (scale + bestDistance);
        return l * l;
    };

    // Each visit to an inner node removes one entry and adds two, so the stack grows by at most
    // one per level.
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const int self = stack[--top];
        const Node& node = m_nodes[static_cast<std::size_t>(self)];
        // Tested when the node is taken off the stack, not when it was pushed, so answers found in
        // between can still rule it out.
        if (boxSquared(q, node.lo, node.hi) > limit())
            continue;
        if (node.count > 0) {
            for (int s = node.first; s < node.first + node.count; ++s) {
                const Corners& c = m_corners[static_cast<std::size_t>(s)];
                if (c.sliver)
                    continue;  // asked already
                // A second, tighter bound from the triangle itself, which spares the library call
                // for faces whose box is near but which are not.
                if (pointTriangleSquared(q, c.v[0], c.v[1], c.v[2]) > limit())
                    continue;
                considerClosest(m_order[static_cast<std::size_t>(s)], p, best, bestDistance);
            }
            continue;
        }
        const int a = self + 1, b = node.right;
        const Node& na = m_nodes[static_cast<std::size_t>(a)];
        const Node& nb = m_nodes[static_cast<std::size_t>(b)];
        const double da = boxSquared(q, na.lo, na.hi), db = boxSquared(q, nb.lo, nb.hi);
        if (top + 2 > 128)
            return closestPointBruteForce(m_faces, p);  // deeper than any balanced tree
        // The nearer child is searched first.
        if (da <= db) {
            // The last entry pushed is popped first, so the nearer child goes on top; a close
            // answer found early lets more of the other side be skipped.
            stack[top++] = b;
            stack[top++] = a;
        } else {
            stack[top++] = a;
            stack[top++] = b;
        }
    }
    return best;
}

void MeshSearch::considerLine(int face, const Maybe<Matrix4d>& line, const Maybe<Vector4d>& from,
                              Answer& best, double& bestSquared) const
{
    const Maybe<Vector4d> h = lineHit(m_faces[static_cast<std::size_t>(face)], line);
    if (!h.isValid() || h[3] == 0.0)
        return;
    const double d = (h - from).squaredLength();
    if (!std::isfinite(d))
        return;
    // The same tie rule as in considerClosest, here on squared distances.
    if (best.face < 0 || d < bestSquared || (d == bestSquared && face < best.face)) {
        best.point = h;
        best.face = face;
        bestSquared = d;
    }
}

MeshSearch::Answer MeshSearch::nearestLineHit(const Maybe<Vector4d>& from,
                                              const Maybe<Vector4d>& direction) const
{
    const Maybe<Matrix4d> line = lineThrough(from, direction);
    // The line as the side products see it, read from its Pluecker matrix:
    // direction u and moment m, and o, its point nearest the origin.
    const Matrix4d& L = line;
    const double u[3] = {L[0][3], L[1][3], L[2][3]};
    const double m[3] = {L[1][2], L[2][0], L[0][1]};
    const double uu = dot3(u, u);
    double o[3];
    // With the entries read above, m x u over uu is the line's point nearest the origin: u =
    // (-2,0,0) and m = (0,0,-2) give (0,4,0) / 4 = (0,1,0). Swapping the factors would negate o
    // and move the box test to another line.
    cross3(m, u, o);
    // A zero direction gives uu = 0 and would make the division below meaningless; such a line
    // goes to the scan.
    bool bounded = std::isfinite(uu) && uu > 0.0 && finite3(m);
    if (bounded) {
        for (int k = 0; k < 3; ++k)
            o[k] /= uu;
        const double size = m_scale + std::sqrt(dot3(o, o));
        // A matrix that is not quite a line (rounding of a very short
        // direction) has a moment along its direction: the box test would
        // not describe the line the side products test.
        bounded = finite3(o) && std::fabs(dot3(u, m)) / uu <= 1e-9 * size;
    }
    if (!bounded)
        return nearestLineHitBruteForce(m_faces, from, direction);

    Answer best;
    double bestSquared = kInfinity;
    for (int f : m_lineAlways)
        considerLine(f, line, from, best, bestSquared);
    if (m_nodes.empty())
        return best;
    // Nodes are dropped only when the line misses their box, never by distance, so every leaf the
    // line reaches is asked.
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const int self = stack[--top];
        const Node& node = m_nodes[static_cast<std::size_t>(self)];
        if (!lineMeetsBox(o, u, node.lo, node.hi))
            continue;
        if (node.count > 0) {
            // Slivers are not skipped here, unlike in closestPoint: m_lineAlways holds only the
            // faces without finite corners.
            for (int s = node.first; s < node.first + node.count; ++s)
                considerLine(m_order[static_cast<std::size_t>(s)], line, from, best, bestSquared);
            continue;
        }
        if (top + 2 > 128)
            return nearestLineHitBruteForce(m_faces, from, direction);
        // The left child is visited first, but the order does not affect the answer, since
        // considerLine settles ties by face index.
        stack[top++] = node.right;
        stack[top++] = self + 1;
    }
    return best;
}
