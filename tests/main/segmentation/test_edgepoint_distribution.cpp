// The distribution-correcting extractor: its report of measured and simulated
// sub-pixel distributions, its correction functions, the effect of the
// correction on synthetic straight edges, and the repeatability of all of it.
#include "segmentation/EdgePointExtractor.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// One anti-aliased straight edge per slice (pixel-area coverage of a dark and
// a bright half plane), at angles and sub-pixel offsets spread evenly over
// the slices, so the points cover all directions and positions.
std::unique_ptr<VaroImageObject> makeEdgeVolume(int size, int depth)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(size, size, depth, 1, 1);
    unsigned char* voxels = image->getBuffer();
    const int sub = 8;
    for (int s = 0; s < depth; ++s) {
        const double angle = (s + 0.37) * 2 * kPi / depth;
        const double nx = std::cos(angle), ny = std::sin(angle);
        const double level = nx * size / 2 + ny * size / 2 + 0.618 * s;
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c) {
                int bright = 0;
                for (int v = 0; v < sub; ++v)
                    for (int u = 0; u < sub; ++u)
                        bright += nx * (c + (u + 0.5) / sub) + ny * (r + (v + 0.5) / sub) > level;
                voxels[c + size * (r + size * s)] =
                    static_cast<unsigned char>(20 + 200 * bright / (sub * sub));
            }
        }
    }
    std::unique_ptr<VaroImageObject> volume(new VaroImageObject(image, QString(), nullptr));
    volume->setIntensityRange(0.0f, 255.0f);
    return volume;
}

struct Bars {
    std::vector<long long> measured, simulated;
    std::vector<int> barMeasured, barSimulated;  // columns reached by each bar
};

// The 50 bar lines under a title; fails the test when a line is malformed.
Bars readBars(const QStringList& lines, const QString& title)
{
    Bars bars;
    const int at = lines.indexOf(title);
    EXPECT_GE(at, 0) << title.toStdString();
    if (at < 0 || at + 50 >= lines.size())
        return bars;
    const QRegularExpression line("^([#* -]{58}) ([0-9.]+): ([0-9]+) \\(([0-9]+)\\)$");
    for (int b = 0; b < 50; ++b) {
        const QString text = lines[at + 1 + b];
        const QRegularExpressionMatch m = line.match(text);
        EXPECT_TRUE(m.hasMatch()) << text.toStdString();
        if (!m.hasMatch())
            return Bars();
        EXPECT_DOUBLE_EQ(m.captured(2).toDouble(), b / 50.0);
        const QString bar = m.captured(1);
        bars.measured.push_back(m.captured(3).toLongLong());
        bars.simulated.push_back(m.captured(4).toLongLong());
        bars.barMeasured.push_back(bar.count('#') + bar.count('*'));
        bars.barSimulated.push_back(bar.count('#') + bar.count('-'));
        // Bars start at column 0 and have no gaps: '#' first, then one of
        // the others.
        EXPECT_TRUE(QRegularExpression("^#*(\\**|-*) *$").match(bar).hasMatch())
            << bar.toStdString();
    }
    return bars;
}

// Offset along the gradient of a point's position within its pixel, taken
// on the larger of the two axes (the axis the edge is mostly across).
double offsetAcrossEdge(const EdgePoint& p)
{
    const double fx = p.x() - std::floor(p.x()) - 0.5;
    const double fy = p.y() - std::floor(p.y()) - 0.5;
    return std::fabs(p.gradientX()) >= std::fabs(p.gradientY()) ? fx : fy;
}

// Squared distance of the distribution of offsets across the edge (points
// stronger than half the strongest) from the uniform one, over 10 bins.
double distanceFromUniform(const EdgePointExtractor& extractor)
{
    float largest = 0;
    for (int s = 0; s < extractor.sliceCount(); ++s)
        for (const EdgePoint* p : extractor.edgePoints(s))
            largest = std::max(largest, p->magnitude());
    std::vector<double> bins(10, 0.0);
    double count = 0;
    for (int s = 0; s < extractor.sliceCount(); ++s) {
        for (const EdgePoint* p : extractor.edgePoints(s)) {
            if (p->magnitude() > largest / 2) {
                bins[static_cast<size_t>(std::min(9, static_cast<int>((offsetAcrossEdge(*p) + 0.5) * 10)))]++;
                ++count;
            }
        }
    }
    double distance = 0;
    for (double b : bins)
        distance += (b / count - 0.1) * (b / count - 0.1);
    return distance;
}

TEST(DistributionCorrectingExtractor, ReportsMeasuredAndSimulatedDistributions)
{
    auto volume = makeEdgeVolume(48, 24);
    ConventionalSliceEdgePointExtractor plain(volume.get());
    ::testing::internal::CaptureStdout();
    DistributionCorrectingSliceEdgePointExtractor corrected(volume.get());
    const QStringList lines =
        QString::fromStdString(::testing::internal::GetCapturedStdout()).split('\n');

    EXPECT_EQ(corrected.label(), QString("distribution corrected edge points in Unnamed Image"));

    // The measured histograms count the positions of the uncorrected points
    // stronger than half the strongest.
    float largest = 0;
    for (int s = 0; s < plain.sliceCount(); ++s)
        for (const EdgePoint* p : plain.edgePoints(s))
            largest = std::max(largest, p->magnitude());
    std::vector<long long> expectX(50, 0), expectY(50, 0);
    long long strong = 0;
    for (int s = 0; s < plain.sliceCount(); ++s) {
        for (const EdgePoint* p : plain.edgePoints(s)) {
            if (p->magnitude() > largest / 2) {
                expectX[static_cast<size_t>(std::min(49, static_cast<int>((p->x() - std::floor(p->x())) * 50)))]++;
                expectY[static_cast<size_t>(std::min(49, static_cast<int>((p->y() - std::floor(p->y())) * 50)))]++;
                ++strong;
            }
        }
    }
    ASSERT_GT(strong, 500);

    const Bars x = readBars(lines, "Measured (***) and simulated (---) edge point x positions");
    const Bars y = readBars(lines, "Measured (***) and simulated (---) edge point y positions");
    const Bars t = readBars(lines, "Measured (***) and simulated (---) edge point t positions");
    ASSERT_EQ(x.measured.size(), 50u);
    ASSERT_EQ(y.measured.size(), 50u);
    ASSERT_EQ(t.measured.size(), 50u);
    EXPECT_EQ(x.measured, expectX);
    EXPECT_EQ(y.measured, expectY);
    long long tTotal = 0;
    for (long long c : t.measured)
        tTotal += c;
    EXPECT_EQ(tTotal, strong);

    // Bars: the largest measured and the largest simulated count of bins 1 to
    // 49 over the three histograms reach the full width; the others scale.
    long long scaleM = 0, scaleS = 0;
    for (const Bars* h : {&x, &y, &t}) {
        for (int b = 1; b < 50; ++b) {
            scaleM = std::max(scaleM, h->measured[static_cast<size_t>(b)]);
            scaleS = std::max(scaleS, h->simulated[static_cast<size_t>(b)]);
        }
    }
    for (const Bars* h : {&x, &y, &t}) {
        for (int b = 0; b < 50; ++b) {
            EXPECT_EQ(h->barMeasured[static_cast<size_t>(b)],
                      std::min<long long>(58, h->measured[static_cast<size_t>(b)] * 58 / scaleM));
            EXPECT_EQ(h->barSimulated[static_cast<size_t>(b)],
                      std::min<long long>(58, h->simulated[static_cast<size_t>(b)] * 58 / scaleS));
        }
    }

    // Ideal edges at all angles: the offset across the edge is uniform, the
    // position within the pixel peaks at the centre (edges along the other
    // axis cross pixels near their centre line).
    const double meanOffset = static_cast<double>(std::accumulate(
                                  t.simulated.begin(), t.simulated.end(), 0LL)) / 50;
    for (int b = 1; b < 49; ++b)
        EXPECT_NEAR(t.simulated[static_cast<size_t>(b)] / meanOffset, 1.0, 0.05) << "bin " << b;
    EXPECT_GT(x.simulated[25], 4 * x.simulated[1]);
    EXPECT_EQ(x.simulated, y.simulated);

    // The joint tables follow, each with 20 rows of 20 values.
    const char* joints[] = {
        "Measured distribution of edge point x and y positions",
        "Measured distribution of edge point alpha and t positions",
        "Measured distribution of edge point theta and t positions",
        "Per-angle normalized measured distribution of edge point alpha and t positions",
        "Simulated distribution of edge point alpha and t positions",
        "Per-angle normalized simulated distribution of edge point alpha and t positions",
    };
    int previous = lines.indexOf("Measured (***) and simulated (---) edge point t positions");
    for (const char* title : joints) {
        const int at = lines.indexOf(title);
        ASSERT_GT(at, previous) << title;
        ASSERT_LT(at + 20, lines.size());
        long long total = 0;
        for (int row = 1; row <= 20; ++row) {
            const QStringList cells = lines[at + row].split('\t');
            ASSERT_EQ(cells.size(), 20) << title;
            for (const QString& cell : cells)
                total += std::llround(cell.toDouble() * 1000);
        }
        if (QString(title).startsWith("Measured")) {
            EXPECT_EQ(total, strong * 1000) << title;
        }
        previous = at;
    }

    // The correction functions run from (0, 0) to (1, 1) without going back.
    for (const char* axis : {"x", "y"}) {
        const QString header = QString("edge point position correction function (%1): measured, "
                                       "corrected, slope till next data point").arg(axis);
        int at = lines.indexOf(header);
        ASSERT_GT(at, previous) << axis;
        previous = at;
        double lastM = 0, lastC = 0;
        int count = 0;
        for (++at; at < lines.size(); ++at) {
            const QStringList cells = lines[at].split('\t');
            if (cells.size() != 3)
                break;
            const double m = cells[0].toDouble(), c = cells[1].toDouble();
            EXPECT_GE(m, lastM);
            EXPECT_GE(c, lastC);
            lastM = m;
            lastC = c;
            ++count;
        }
        EXPECT_GT(count, 50) << axis;
        EXPECT_NEAR(lastM, 1.0, 1e-9) << axis;
        EXPECT_NEAR(lastC, 1.0, 1e-9) << axis;
    }

    // Corrected positions of the strongest points come last.
    const Bars cx = readBars(lines, "Measured corrected (***) and simulated (---) edge point x positions");
    const Bars cy = readBars(lines, "Measured corrected (***) and simulated (---) edge point y positions");
    ASSERT_EQ(cx.measured.size(), 50u);
    ASSERT_EQ(cy.measured.size(), 50u);
    EXPECT_GT(lines.indexOf("Measured corrected (***) and simulated (---) edge point x positions"),
              previous);
}

TEST(DistributionCorrectingExtractor, MovesOffsetsAcrossTheEdgeTowardsUniform)
{
    auto volume = makeEdgeVolume(48, 24);
    ConventionalSliceEdgePointExtractor plain(volume.get());
    ::testing::internal::CaptureStdout();
    DistributionCorrectingSliceEdgePointExtractor corrected(volume.get());
    ::testing::internal::GetCapturedStdout();

    // Same points, moved only within their pixels; gradient and offsets kept.
    ASSERT_EQ(corrected.sliceCount(), plain.sliceCount());
    for (int s = 0; s < plain.sliceCount(); ++s) {
        ASSERT_EQ(corrected.edgePoints(s).size(), plain.edgePoints(s).size());
        for (int i = 0; i < plain.edgePoints(s).size(); ++i) {
            const EdgePoint& a = *plain.edgePoints(s)[i];
            const EdgePoint& b = *corrected.edgePoints(s)[i];
            EXPECT_LE(std::fabs(std::floor(a.x()) - std::floor(b.x())), 1.0f);
            EXPECT_LE(std::fabs(std::floor(a.y()) - std::floor(b.y())), 1.0f);
            EXPECT_EQ(a.z(), b.z());
            EXPECT_EQ(a.xS(), b.xS());
            EXPECT_EQ(a.yS(), b.yS());
            EXPECT_EQ(a.gradientX(), b.gradientX());
            EXPECT_EQ(a.magnitude(), b.magnitude());
        }
    }

    const double before = distanceFromUniform(plain);
    const double after = distanceFromUniform(corrected);
    EXPECT_LT(after, before / 2) << "before " << before << ", after " << after;
}

TEST(DistributionCorrectingExtractor, GivesTheSameResultEveryTime)
{
    auto volume = makeEdgeVolume(32, 8);
    std::string reports[2];
    std::vector<float> positions[2];
    for (int run = 0; run < 2; ++run) {
        // Other users of the runtime's generator change nothing.
        std::srand(1234u + run);
        for (int i = 0; i < 10 * run; ++i)
            std::rand();
        ::testing::internal::CaptureStdout();
        DistributionCorrectingSliceEdgePointExtractor extractor(volume.get());
        reports[run] = ::testing::internal::GetCapturedStdout();
        for (int s = 0; s < extractor.sliceCount(); ++s) {
            for (const EdgePoint* p : extractor.edgePoints(s)) {
                positions[run].push_back(p->x());
                positions[run].push_back(p->y());
            }
        }
    }
    EXPECT_FALSE(positions[0].empty());
    EXPECT_EQ(positions[0], positions[1]);
    EXPECT_EQ(reports[0], reports[1]);
}

TEST(DistributionCorrectingExtractor, GradientsAlongTheAxesStayWithinTheHistograms)
{
    // Slice 0: a step rising along x (alpha 0); slice 1: a step falling along
    // y, whose alpha of +pi/2 lies on the upper end of the angle axis.
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(10, 10, 2, 1, 1);
    unsigned char* voxels = image->getBuffer();
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 10; ++c) {
            voxels[c + 10 * r] = c < 4 ? 0 : c == 4 ? 128 : 255;
            voxels[100 + c + 10 * r] = r < 4 ? 255 : r == 4 ? 128 : 0;
        }
    }
    VaroImageObject volume(image, QString(), nullptr);
    volume.setIntensityRange(0.0f, 255.0f);
    ::testing::internal::CaptureStdout();
    DistributionCorrectingSliceEdgePointExtractor extractor(&volume);
    const QStringList lines =
        QString::fromStdString(::testing::internal::GetCapturedStdout()).split('\n');

    ASSERT_EQ(extractor.edgePoints(0).size(), 8);
    ASSERT_EQ(extractor.edgePoints(1).size(), 8);
    EXPECT_FLOAT_EQ(extractor.edgePoints(1).first()->alpha(), kPi / 2);
    const int at = lines.indexOf("Measured distribution of edge point alpha and t positions");
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 20, lines.size());
    std::vector<long long> rows;
    for (int row = 1; row <= 20; ++row) {
        long long sum = 0;
        for (const QString& cell : lines[at + row].split('\t'))
            sum += cell.toLongLong();
        rows.push_back(sum);
    }
    EXPECT_EQ(rows[10], 8);  // alpha 0
    EXPECT_EQ(rows[19], 8);  // alpha pi/2, in the last row
}

TEST(DistributionCorrectingExtractor, AxisWithoutPixelSizeKeepsItsPositions)
{
    // A volume of spacing 0 along one axis puts every point at 0 on it; the
    // correction has nothing to move there and must not make it NaN.
    struct Case {
        const char* name;
        float sx, sy;
    };
    const Case cases[] = {{"x", 0.0f, 1.0f}, {"y", 1.0f, 0.0f}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string("spacing 0 along ") + tc.name);
        auto volume = makeEdgeVolume(32, 4);
        volume->image()->setSpacing(tc.sx, tc.sy, 1.0f, 1.0f);
        ::testing::internal::CaptureStdout();
        DistributionCorrectingSliceEdgePointExtractor extractor(volume.get());
        ::testing::internal::GetCapturedStdout();
        int points = 0;
        for (int s = 0; s < extractor.sliceCount(); ++s) {
            for (const EdgePoint* p : extractor.edgePoints(s)) {
                EXPECT_EQ(tc.sx > 0 ? 0.0f : p->x(), 0.0f);
                EXPECT_EQ(tc.sy > 0 ? 0.0f : p->y(), 0.0f);
                EXPECT_TRUE(std::isfinite(p->x()) && std::isfinite(p->y()));
                ++points;
            }
        }
        EXPECT_GT(points, 0);
    }
}

TEST(DistributionCorrectingExtractor, WithoutPointsReportsEmptyHistogramsAndMovesNothing)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(16, 16, 2, 1, 1);
    VaroImageObject volume(image, QString(), nullptr);
    ::testing::internal::CaptureStdout();
    DistributionCorrectingSliceEdgePointExtractor extractor(&volume);
    const QStringList lines =
        QString::fromStdString(::testing::internal::GetCapturedStdout()).split('\n');

    EXPECT_EQ(extractor.sliceCount(), 2);
    EXPECT_TRUE(extractor.edgePoints(0).isEmpty());
    const Bars x = readBars(lines, "Measured (***) and simulated (---) edge point x positions");
    ASSERT_EQ(x.measured.size(), 50u);
    EXPECT_EQ(std::accumulate(x.measured.begin(), x.measured.end(), 0LL), 0);
    EXPECT_GT(std::accumulate(x.simulated.begin(), x.simulated.end(), 0LL), 0);
    const int at = lines.indexOf("edge point position correction function (x): measured, "
                                 "corrected, slope till next data point");
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines[at + 1], "0\t0\t1");
    EXPECT_EQ(lines[at + 2], "1\t1\t1");
}

}  // namespace
