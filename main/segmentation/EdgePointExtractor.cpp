#include "segmentation/EdgePointExtractor.h"

#include <Common/Image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <random>
#include <string>

// ---------------------------------------------------------------- EdgePointExtractor

EdgePointExtractor::EdgePointExtractor(VaroImageObject* source) : m_source(source)
{
    setLabel(labelFor(source));
}

QString EdgePointExtractor::labelFor(const ImageObject* source)
{
    return tr("edge points in %1").arg(source ? source->label() : QString());
}

EdgePointExtractor::~EdgePointExtractor() = default;

float EdgePointExtractor::granularity() const
{
    VaroImageObject* src = m_source.data();
    return src ? src->granularity() : ImageObject::granularity();
}

QList<ImageObject*> EdgePointExtractor::sources() const
{
    QList<ImageObject*> result;
    if (VaroImageObject* src = m_source.data())
        result.append(src);
    return result;
}

void EdgePointExtractor::extract()
{
}

int EdgePointExtractor::sliceCount() const
{
    return m_store.sliceCount();
}

QList<EdgePoint*>& EdgePointExtractor::edgePoints(int slice)
{
    return m_store.list(slice);
}

const QList<EdgePoint*>& EdgePointExtractor::edgePoints(int slice) const
{
    static const QList<EdgePoint*> none;
    if (slice < 0 || slice >= sliceCount())
        return none;
    return m_store.list(slice);
}

int EdgePointExtractor::pointCount(int slice) const
{
    return m_store.count(slice);
}

std::size_t EdgePointExtractor::storageBytes() const
{
    return m_store.bytes();
}

VaroImageObject* EdgePointExtractor::source() const
{
    return m_source.data();
}

void EdgePointExtractor::resetSlices(int count)
{
    m_store.reset(count);
}

void EdgePointExtractor::clearSlice(int slice)
{
    m_store.clear(slice);
    m_hasCandidate = false;
}

void EdgePointExtractor::setCandidate(const EdgePointStore::Candidate& candidate)
{
    m_candidate = candidate;
    m_hasCandidate = true;
}

void EdgePointExtractor::storePoint(int slice, const EdgePoint& point)
{
    const bool described = m_hasCandidate;
    m_hasCandidate = false;
    m_store.append(point, described ? &m_candidate : nullptr);
}

void EdgePointExtractor::finishSlice(int slice)
{
    m_hasCandidate = false;
    m_store.finish(slice);
}

void EdgePointExtractor::releaseScratch()
{
    m_store.releaseScratch();
}

void EdgePointExtractor::reportBadAlloc(const std::bad_alloc& e)
{
    std::cout << "Bad Alloc: " << e.what() << std::endl;
}

// ---------------------------------------------------------------- BasicSliceEdgePointExtractor

BasicSliceEdgePointExtractor::BasicSliceEdgePointExtractor(VaroImageObject* source)
    : EdgePointExtractor(source)
{
}

BasicSliceEdgePointExtractor::~BasicSliceEdgePointExtractor() = default;

QList<EdgePoint*>* BasicSliceEdgePointExtractor::edgePointsNear(float x, float y, float z,
                                                                 float tolerance)
{
    QList<EdgePoint*>* result = new QList<EdgePoint*>;

    // The slice containing z, by truncation toward zero (z in (-sz, 0) is
    // slice 0). Values that cannot name a slice (far outside, NaN) are
    // answered here, before any conversion to int.
    VaroImageObject* src = source();
    const float spacingZ = (src && src->image()) ? src->image()->getSpacing(2) : m_spacingZ;
    const int depth = (src && src->image()) ? src->image()->getDepth() : sliceCount();
    if (!(spacingZ > 0.0f))
        return result;
    const float q = z / spacingZ;
    if (!(q > -1.0f && q < static_cast<float>(depth)))
        return result;
    const int slice = (src && src->image()) ? src->sliceIndexAt(z) : static_cast<int>(q);
    if (slice < 0 || slice >= sliceCount())
        return result;

    store().collectNear(slice, x - tolerance, x + tolerance, y - tolerance, y + tolerance,
                        z - tolerance, z + tolerance, *result);
    return result;
}

float BasicSliceEdgePointExtractor::extentX() const
{
    return m_extent[0];
}

float BasicSliceEdgePointExtractor::extentY() const
{
    return m_extent[1];
}

float BasicSliceEdgePointExtractor::extentZ() const
{
    return m_extent[2];
}

void BasicSliceEdgePointExtractor::updateExtents()
{
    m_extent[0] = m_extent[1] = m_extent[2] = 0.0f;
    for (int s = 0; s < sliceCount(); ++s) {
        forEachPoint(s, [this](const EdgePoint& p) {
            m_extent[0] = std::max(m_extent[0], p.x());
            m_extent[1] = std::max(m_extent[1], p.y());
            m_extent[2] = std::max(m_extent[2], p.z());
        });
    }
}

void BasicSliceEdgePointExtractor::extract()
{
    VaroImageObject* src = source();
    VARO::Image* image = src ? src->image() : nullptr;
    const int depth = image ? std::max(image->getDepth(), 0) : 0;
    m_spacingZ = image ? image->getSpacing(2) : 1.0f;

    try {
        resetSlices(depth);
    } catch (const std::bad_alloc& e) {
        reportBadAlloc(e);
        resetSlices(0);
        releaseScratch();
        updateExtents();
        return;
    }
    for (int s = 0; s < depth; ++s) {
        try {
            extractSlice(s);
        } catch (const std::bad_alloc& e) {
            // The magnitude map or the list of this slice could not be made:
            // the slice stays without points, the others are extracted.
            reportBadAlloc(e);
            clearSlice(s);
        }
    }
    releaseScratch();
    try {
        postProcess();
    } catch (const std::bad_alloc& e) {
        reportBadAlloc(e);
    }
    updateExtents();
}

void BasicSliceEdgePointExtractor::releaseScratch()
{
    EdgePointExtractor::releaseScratch();
    std::vector<std::uint16_t>().swap(m_magnitude);
    std::vector<unsigned char>().swap(m_sliceBytes);
}

void BasicSliceEdgePointExtractor::postProcess()
{
}

void BasicSliceEdgePointExtractor::extractSlice(int s)
{
    if (s < 0 || s >= sliceCount())
        return;
    clearSlice(s);

    VaroImageObject* src = source();
    VARO::Image* image = src ? src->image() : nullptr;
    if (!image)
        return;
    const int W = image->getWidth();
    const int H = image->getHeight();
    if (W < 3 || H < 3 || s >= image->getDepth() || s >= src->sliceCount())
        return;
    // A copy: a rasterizer's worker may draw the volume, and so rewrite its
    // cached slices, while the slice is extracted.
    std::vector<unsigned char>& bytes = m_sliceBytes;
    if (!src->copySlice(s, bytes))
        return;  // the volume could not fetch the slice
    const unsigned char* I = bytes.data();
    const int stride = src->textureWidth();
    if (stride < W || src->textureHeight() < H ||
        bytes.size() < static_cast<size_t>(stride) * static_cast<size_t>(H))
        return;
    const float sx = image->getSpacing(0);
    const float sy = image->getSpacing(1);
    const double sz = image->getSpacing(2);

    auto pixel = [I, stride](int c, int r) -> int {
        return I[static_cast<size_t>(r) * stride + c];
    };
    // Left column minus right column, row r-1 minus row r+1; the divisions
    // truncate toward zero.
    auto gradient = [&pixel](int c, int r, int& gx, int& gy) {
        gx = (pixel(c - 1, r - 1) + 2 * pixel(c - 1, r) + pixel(c - 1, r + 1) -
              pixel(c + 1, r - 1) - 2 * pixel(c + 1, r) - pixel(c + 1, r + 1)) / 4;
        gy = (pixel(c - 1, r - 1) + 2 * pixel(c, r - 1) + pixel(c + 1, r - 1) -
              pixel(c - 1, r + 1) - 2 * pixel(c, r + 1) - pixel(c + 1, r + 1)) / 4;
    };

    // Magnitude map, border 0. The truncated norm reaches 360 (a full-contrast
    // diagonal step gives 270), so it is held in 16 bits, never wrapped.
    // The map's storage is kept from slice to slice and released after the
    // last one.
    std::vector<std::uint16_t>& M = m_magnitude;
    M.assign(static_cast<size_t>(W) * H, 0);
    auto mag = [&M, W](int c, int r) -> std::uint16_t {
        return M[static_cast<size_t>(r) * W + c];
    };
    for (int r = 1; r <= H - 2; ++r) {
        for (int c = 1; c <= W - 2; ++c) {
            int gx, gy;
            gradient(c, r, gx, gy);
            M[static_cast<size_t>(r) * W + c] =
                static_cast<std::uint16_t>(std::sqrt(static_cast<float>(gx * gx + gy * gy)));
        }
    }

    // Weights of the least-squares quadratic fit over the 3x3 neighbourhood,
    // indexed [j + 1][i + 1] (i along x, j along y).
    static const float w0[3][3] = {{-1.0f / 9, 2.0f / 9, -1.0f / 9},
                                   {2.0f / 9, 5.0f / 9, 2.0f / 9},
                                   {-1.0f / 9, 2.0f / 9, -1.0f / 9}};
    static const float w1[3][3] = {{-1.0f / 6, 0.0f, 1.0f / 6},
                                   {-1.0f / 6, 0.0f, 1.0f / 6},
                                   {-1.0f / 6, 0.0f, 1.0f / 6}};
    static const float w2[3][3] = {{-1.0f / 6, -1.0f / 6, -1.0f / 6},
                                   {0.0f, 0.0f, 0.0f},
                                   {1.0f / 6, 1.0f / 6, 1.0f / 6}};
    static const float w3[3][3] = {{1.0f / 6, -1.0f / 3, 1.0f / 6},
                                   {1.0f / 6, -1.0f / 3, 1.0f / 6},
                                   {1.0f / 6, -1.0f / 3, 1.0f / 6}};
    static const float w4[3][3] = {{1.0f / 6, 1.0f / 6, 1.0f / 6},
                                   {-1.0f / 3, -1.0f / 3, -1.0f / 3},
                                   {1.0f / 6, 1.0f / 6, 1.0f / 6}};
    static const float w5[3][3] = {{0.25f, 0.0f, -0.25f},
                                   {0.0f, 0.0f, 0.0f},
                                   {-0.25f, 0.0f, 0.25f}};

    const float z = static_cast<float>((s + 0.5) * sz);
    for (int c = 1; c <= W - 2; ++c) {
        for (int r = 1; r <= H - 2; ++r) {
            if (mag(c, r) <= 5)
                continue;
            float k0 = 0, k1 = 0, k2 = 0, k3 = 0, k4 = 0, k5 = 0;
            for (int j = 0; j < 3; ++j) {
                for (int i = 0; i < 3; ++i) {
                    const float v = mag(c + i - 1, r + j - 1) / 255.0f;
                    k0 += w0[j][i] * v;
                    k1 += w1[j][i] * v;
                    k2 += w2[j][i] * v;
                    k3 += w3[j][i] * v;
                    k4 += w4[j][i] * v;
                    k5 += w5[j][i] * v;
                }
            }
            int gx, gy;
            gradient(c, r, gx, gy);
            const float m = std::sqrt(static_cast<float>(gx * gx + gy * gy));
            const float ux = gx / m;
            const float uy = gy / m;
            const float d1 = ux * k1 + uy * k2;
            const float d2 = ux * ux * k3 + ux * uy * k5 + uy * uy * k4;
            if (!(d2 < 0.0f))
                continue;
            const float rho = -d1 / d2 / 2.0f;
            const float dx = rho * ux;
            const float dy = rho * uy;
            if (!(std::fabs(dx) <= 0.5f && std::fabs(dy) <= 0.5f))
                continue;
            if (!(k0 > 0.01f))
                continue;
            // How the point was found, from which the store can compute it
            // again: it is then kept in 12 bytes.
            EdgePointStore::Candidate candidate;
            candidate.column = c;
            candidate.row = r;
            candidate.gradientX = gx;
            candidate.gradientY = gy;
            candidate.rho = rho;
            candidate.z = z;
            candidate.spacingX = sx;
            candidate.spacingY = sy;
            try {
                setCandidate(candidate);
                storePoint(s, EdgePoint((c + 0.5f + dx) * sx, (r + 0.5f + dy) * sy, z, m / 255.0f,
                                        gx / 255.0f, gy / 255.0f, 0.0f, dx, dy, 0.0f));
            } catch (const std::bad_alloc& e) {
                reportBadAlloc(e);
            }
        }
    }
    finishSlice(s);
}

// ---------------------------------------------------------------- ConventionalSliceEdgePointExtractor

ConventionalSliceEdgePointExtractor::ConventionalSliceEdgePointExtractor(ImageObject* source)
    : BasicSliceEdgePointExtractor(dynamic_cast<VaroImageObject*>(source))
{
    if (source && !this->source())
        setLabel(labelFor(source));
    extract();
}

ConventionalSliceEdgePointExtractor::~ConventionalSliceEdgePointExtractor() = default;

// ---------------------------------------------------------------- DistributionCorrectingSliceEdgePointExtractor

namespace {

const int kBins = 50;           // one-dimensional histograms over [-0.5, 0.5)
const int kJointBins = 20;      // each axis of a joint histogram
const int kSimulatedEdges = 10000;
const double kSimulatedLength = 1000.0;  // pixels followed along each simulated edge
const int kBarWidth = 58;
const double kPi = 3.14159265358979323846;

typedef std::vector<long long> Histogram;  // kBins counts
typedef std::vector<long long> Joint;      // kJointBins x kJointBins counts, row = first value

// Bin of a value expected in [0, 1); values on or beyond the ends (a point on
// a pixel border, rounding) fall into the first or last bin.
int binOf(double unit, int bins)
{
    if (!(unit > 0.0))
        return 0;
    const double scaled = unit * bins;
    return scaled >= bins ? bins - 1 : static_cast<int>(scaled);
}

void addJoint(Joint& joint, double first, double second)
{
    joint[static_cast<size_t>(binOf(first, kJointBins) * kJointBins + binOf(second, kJointBins))]++;
}

// Position of v within its pixel of size s, in [0, 1).
double fraction(double v, double s)
{
    const double q = v / s;
    return q - std::trunc(q);
}

// Offset along the gradient, normalised by the larger direction component: the
// offset along the axis the edge is mostly across.
double normalisedOffset(double fx, double fy, double alpha)
{
    if (fx == 0.0 && fy == 0.0)
        return 0.0;
    const double c = std::cos(alpha);
    const double s = std::sin(alpha);
    const double d = std::fabs(c) <= std::fabs(s) ? fy / s : fx / c;
    return d * std::max(std::fabs(c), std::fabs(s));
}

struct Measured {
    Histogram x, y, offset;
    Joint xy, alphaOffset, thetaT;
    long long count = 0;
    Measured()
        : x(kBins, 0), y(kBins, 0), offset(kBins, 0), xy(kJointBins * kJointBins, 0),
          alphaOffset(kJointBins * kJointBins, 0), thetaT(kJointBins * kJointBins, 0)
    {
    }
};

struct Simulated {
    Histogram position, offset;
    Joint angleOffset;
    Simulated()
        : position(kBins, 0), offset(kBins, 0), angleOffset(kJointBins * kJointBins, 0)
    {
    }
};

// Ideal straight edges at random angles in [0, pi/2), each followed across the
// pixel grid. The edge point an ideal extractor finds in a crossed pixel is
// the foot of the perpendicular from the pixel centre; it is kept when it lies
// within the pixel, as the extractor keeps only offsets of at most half a
// pixel. Every entry is made for the angle and for its mirror image (the
// negative angle), which has the same offsets.
Simulated simulateEdges(unsigned int seed)
{
    std::mt19937 random(seed);
    auto uniform = [&random]() { return random() / (static_cast<double>(random.max()) + 1.0); };
    Simulated sim;
    for (int e = 0; e < kSimulatedEdges; ++e) {
        const double phi = uniform() * kPi / 2;
        const double ox = uniform();
        const double oy = uniform();
        const double nx = std::cos(phi), ny = std::sin(phi);  // edge normal
        const double dirX = -ny, dirY = nx;                   // along the edge
        const double level = nx * ox + ny * oy;
        const double major = std::max(nx, ny);

        // Walk the pixels the segment from (ox, oy) of the given length crosses.
        int i = 0, j = 0;  // the origin lies in pixel (0, 0)
        const int stepX = dirX < 0 ? -1 : 1;
        const double inf = std::numeric_limits<double>::infinity();
        double tMaxX = dirX != 0 ? (stepX > 0 ? (1.0 - ox) / dirX : ox / -dirX) : inf;
        double tMaxY = dirY != 0 ? (1.0 - oy) / dirY : inf;
        const double tDeltaX = dirX != 0 ? 1.0 / std::fabs(dirX) : inf;
        const double tDeltaY = dirY != 0 ? 1.0 / dirY : inf;
        for (;;) {
            const double rho = level - (nx * (i + 0.5) + ny * (j + 0.5));
            const double d = rho * major;
            if (std::fabs(d) < 0.5) {
                const int positionBin = binOf(rho * nx + 0.5, kBins);
                const int offsetBin = binOf(d + 0.5, kBins);
                sim.position[static_cast<size_t>(positionBin)] += 2;
                sim.offset[static_cast<size_t>(offsetBin)] += 2;
                addJoint(sim.angleOffset, phi / kPi + 0.5, d + 0.5);
                addJoint(sim.angleOffset, -phi / kPi + 0.5, d + 0.5);
            }
            if (tMaxX < tMaxY) {
                if (tMaxX > kSimulatedLength)
                    break;
                tMaxX += tDeltaX;
                i += stepX;
            } else {
                if (tMaxY > kSimulatedLength)
                    break;
                tMaxY += tDeltaY;
                ++j;
            }
        }
    }
    return sim;
}

// Measured and simulated histograms as bars, one line per bin. Each family is
// scaled by its largest count over bins 1 to 49 of all histograms of the
// report, so that the shapes can be compared.
struct Report {
    const char* title;
    const Histogram* measured;
    const Histogram* simulated;
};

void printBars(std::ostream& out, const std::vector<Report>& reports)
{
    long long scaleM = 0, scaleS = 0;
    for (const Report& r : reports) {
        for (int b = 1; b < kBins; ++b) {
            scaleM = std::max(scaleM, (*r.measured)[static_cast<size_t>(b)]);
            scaleS = std::max(scaleS, (*r.simulated)[static_cast<size_t>(b)]);
        }
    }
    for (const Report& r : reports) {
        out << r.title << '\n';
        for (int b = 0; b < kBins; ++b) {
            const long long m = (*r.measured)[static_cast<size_t>(b)];
            const long long s = (*r.simulated)[static_cast<size_t>(b)];
            const long long barM = scaleM > 0 ? m * kBarWidth / scaleM : 0;
            const long long barS = scaleS > 0 ? s * kBarWidth / scaleS : 0;
            std::string bar(kBarWidth, ' ');
            for (int col = 0; col < kBarWidth; ++col) {
                const bool inM = col < barM, inS = col < barS;
                bar[static_cast<size_t>(col)] = inM && inS ? '#' : inM ? '*' : inS ? '-' : ' ';
            }
            out << bar << ' ' << b / static_cast<double>(kBins) << ": " << m << " (" << s << ")\n";
        }
    }
}

void printJoint(std::ostream& out, const char* title, const Joint& joint, bool perRowNormalised)
{
    out << title << '\n';
    for (int a = 0; a < kJointBins; ++a) {
        long long rowSum = 0;
        for (int b = 0; b < kJointBins; ++b)
            rowSum += joint[static_cast<size_t>(a * kJointBins + b)];
        for (int b = 0; b < kJointBins; ++b) {
            const long long v = joint[static_cast<size_t>(a * kJointBins + b)];
            if (b > 0)
                out << '\t';
            if (perRowNormalised) {
                char text[32];
                std::snprintf(text, sizeof text, "%.3f",
                              rowSum > 0 ? static_cast<double>(v) / rowSum : 0.0);
                out << text;
            } else {
                out << v;
            }
        }
        out << '\n';
    }
}

struct Breakpoint {
    double measured;
    double corrected;
    double slope;  // simulated over measured density, from this breakpoint on
};

// Piecewise-linear map of the fractional position that carries the measured
// distribution onto the simulated one: both histograms, normalised to unit
// mass, are walked bin by bin and their masses consumed against each other.
std::vector<Breakpoint> correctionFunction(const Histogram& measured, const Histogram& simulated)
{
    double totalM = 0, totalS = 0;
    for (int b = 0; b < kBins; ++b) {
        totalM += measured[static_cast<size_t>(b)];
        totalS += simulated[static_cast<size_t>(b)];
    }
    std::vector<Breakpoint> points;
    if (totalM <= 0 || totalS <= 0) {
        points.push_back({0.0, 0.0, 1.0});
        points.push_back({1.0, 1.0, 1.0});
        return points;
    }
    const double width = 1.0 / kBins;
    auto massM = [&](int b) { return measured[static_cast<size_t>(b)] / totalM; };
    auto massS = [&](int b) { return simulated[static_cast<size_t>(b)] / totalS; };
    const double inf = std::numeric_limits<double>::infinity();

    int i = 0, j = 0;
    double restM = massM(0), restS = massS(0);
    double posM = 0, posC = 0;
    points.push_back({0.0, 0.0, 1.0});
    while (i < kBins && j < kBins) {
        if (restM <= 0) {
            // Nothing measured here: the whole bin maps onto one position.
            points.back().slope = inf;
            posM = (i + 1) * width;
            if (++i < kBins)
                restM = massM(i);
        } else if (restS <= 0) {
            // Nothing simulated here: the corrected position skips the bin.
            points.back().slope = 0.0;
            posC = (j + 1) * width;
            if (++j < kBins)
                restS = massS(j);
        } else {
            points.back().slope = massS(j) / massM(i);
            const double take = std::min(restM, restS);
            const bool endM = take >= restM, endS = take >= restS;
            posM = endM ? (i + 1) * width : posM + take / massM(i) * width;
            posC = endS ? (j + 1) * width : posC + take / massS(j) * width;
            restM = endM ? 0.0 : restM - take;
            restS = endS ? 0.0 : restS - take;
            if (endM && ++i < kBins)
                restM = massM(i);
            if (endS && ++j < kBins)
                restS = massS(j);
        }
        points.push_back({posM, posC, 1.0});
    }
    if (points.back().measured < 1.0 || points.back().corrected < 1.0)
        points.push_back({1.0, 1.0, 1.0});
    if (points.size() >= 2)
        points.back().slope = points[points.size() - 2].slope;
    return points;
}

// The corrected fractional position of u: linear within the segment of the
// function that contains u.
double applyCorrection(const std::vector<Breakpoint>& function, double u)
{
    size_t k = 0;
    while (k + 2 < function.size() && function[k + 1].measured <= u)
        ++k;
    const Breakpoint& a = function[k];
    const Breakpoint& b = function[k + 1];
    const double span = b.measured - a.measured;
    if (!(span > 0))
        return a.corrected;
    const double corrected = a.corrected + (u - a.measured) * (b.corrected - a.corrected) / span;
    return std::min(std::max(corrected, 0.0), 1.0);
}

void printFunction(std::ostream& out, const char* axis, const std::vector<Breakpoint>& function)
{
    out << "edge point position correction function (" << axis
        << "): measured, corrected, slope till next data point\n";
    for (const Breakpoint& b : function)
        out << b.measured << '\t' << b.corrected << '\t' << b.slope << '\n';
}

}  // namespace

DistributionCorrectingSliceEdgePointExtractor::DistributionCorrectingSliceEdgePointExtractor(
    VaroImageObject* source)
    : BasicSliceEdgePointExtractor(source)
{
    setLabel(tr("distribution corrected edge points in %1")
                 .arg(source ? source->label() : QString()));
    extract();
}

DistributionCorrectingSliceEdgePointExtractor::~DistributionCorrectingSliceEdgePointExtractor() =
    default;

void DistributionCorrectingSliceEdgePointExtractor::postProcess()
{
    VaroImageObject* src = source();
    VARO::Image* image = src ? src->image() : nullptr;
    const double sx = image ? image->getSpacing(0) : 1.0;
    const double sy = image ? image->getSpacing(1) : 1.0;

    float largest = 0.0f;
    for (int s = 0; s < sliceCount(); ++s)
        forEachPoint(s, [&largest](const EdgePoint& p) { largest = std::max(largest, p.magnitude()); });

    // Measured distributions of the stronger half of the points.
    Measured measured;
    for (int s = 0; s < sliceCount(); ++s) {
        forEachPoint(s, [&](const EdgePoint& point) {
            const EdgePoint* p = &point;
            if (!(p->magnitude() > largest / 2))
                return;
            const double fx = fraction(p->x(), sx) - 0.5;
            const double fy = fraction(p->y(), sy) - 0.5;
            const double alpha = p->alpha();
            const double d = normalisedOffset(fx, fy, alpha);
            measured.x[static_cast<size_t>(binOf(fx + 0.5, kBins))]++;
            measured.y[static_cast<size_t>(binOf(fy + 0.5, kBins))]++;
            measured.offset[static_cast<size_t>(binOf(d + 0.5, kBins))]++;
            addJoint(measured.xy, fx + 0.5, fy + 0.5);
            addJoint(measured.alphaOffset, alpha / kPi + 0.5, d + 0.5);
            addJoint(measured.thetaT, p->theta() / (2 * kPi) + 0.5, p->t() / std::sqrt(2.0) + 0.5);
            measured.count++;
        });
    }

    const Simulated simulated = simulateEdges(1u);

    std::ostream& out = std::cout;
    printBars(out, {{"Measured (***) and simulated (---) edge point x positions", &measured.x,
                     &simulated.position},
                    {"Measured (***) and simulated (---) edge point y positions", &measured.y,
                     &simulated.position},
                    {"Measured (***) and simulated (---) edge point t positions",
                     &measured.offset, &simulated.offset}});
    printJoint(out, "Measured distribution of edge point x and y positions", measured.xy, false);
    printJoint(out, "Measured distribution of edge point alpha and t positions",
               measured.alphaOffset, false);
    printJoint(out, "Measured distribution of edge point theta and t positions", measured.thetaT,
               false);
    printJoint(out, "Per-angle normalized measured distribution of edge point alpha and t positions",
               measured.alphaOffset, true);
    printJoint(out, "Simulated distribution of edge point alpha and t positions",
               simulated.angleOffset, false);
    printJoint(out,
               "Per-angle normalized simulated distribution of edge point alpha and t positions",
               simulated.angleOffset, true);

    const std::vector<Breakpoint> functionX = correctionFunction(measured.x, simulated.position);
    const std::vector<Breakpoint> functionY = correctionFunction(measured.y, simulated.position);
    printFunction(out, "x", functionX);
    printFunction(out, "y", functionY);

    // Move every point within its pixel; offsets, magnitude and gradient stay.
    // An axis without pixel size (spacing 0) has no position within a pixel
    // to correct: its coordinates stay as they are rather than become NaN.
    auto corrected = [](const std::vector<Breakpoint>& function, double v, double spacing) {
        if (!(spacing > 0.0))
            return static_cast<float>(v);
        const double q = v / spacing;
        return static_cast<float>((std::trunc(q) + applyCorrection(function, q - std::trunc(q))) *
                                  spacing);
    };
    // Moved points are no longer where their pixel and offset put them: the
    // slices are kept wide.
    for (int s = 0; s < sliceCount(); ++s) {
        for (EdgePoint& p : store().widen(s)) {
            p.m_x = corrected(functionX, p.x(), sx);
            p.m_y = corrected(functionY, p.y(), sy);
        }
    }

    // The corrected positions of the strongest points against a fresh simulation.
    Histogram correctedX(kBins, 0), correctedY(kBins, 0);
    unsigned int strong = 0;
    for (int s = 0; s < sliceCount(); ++s) {
        forEachPoint(s, [&](const EdgePoint& p) {
            if (!(p.magnitude() > largest * 3 / 4))
                return;
            correctedX[static_cast<size_t>(binOf(fraction(p.x(), sx), kBins))]++;
            correctedY[static_cast<size_t>(binOf(fraction(p.y(), sy), kBins))]++;
            ++strong;
        });
    }
    const Simulated fresh = simulateEdges(strong);
    printBars(out, {{"Measured corrected (***) and simulated (---) edge point x positions",
                     &correctedX, &fresh.position},
                    {"Measured corrected (***) and simulated (---) edge point y positions",
                     &correctedY, &fresh.position}});
    out << std::flush;
}
