// The position check of a unit on scan records alone (no files): the
// precision of written positions, the even grid at any table position, and
// the reasons of stacks that make no volume.
#include "files/dicom/DicomPositions.h"
#include "files/dicom/DicomReaderTesting.h"

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

using namespace dicomread;

namespace {

// Scan records of a unit, kept where the pointers stay valid.
class Unit
{
public:
    // A file at position texts x, y, z (x empty: no position), in orientation
    // (empty: none).
    Unit& add(const std::string& x, const std::string& y, const std::string& z,
              const std::string& orientation = "1\\0\\0\\0\\1\\0")
    {
        ScanRecord r;
        char name[32];
        std::snprintf(name, sizeof name, "f%03zu.dcm", m_records.size());
        r.path = name;
        r.ok = true;
        r.values.assign(kStdTagCount, std::string());
        r.present.assign(kStdTagCount, false);
        if (!x.empty()) {
            r.values[kPosition] = x + "\\" + y + "\\" + z;
            r.present[kPosition] = true;
        }
        r.values[kOrientation] = orientation;
        r.present[kOrientation] = !orientation.empty();
        r.values[kInstance] = std::to_string(m_records.size() + 1);
        m_records.push_back(r);
        return *this;
    }
    std::vector<const ScanRecord*> files() const
    {
        std::vector<const ScanRecord*> out;
        for (const ScanRecord& r : m_records)
            out.push_back(&r);
        return out;
    }

private:
    std::deque<ScanRecord> m_records;
};

std::string fixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// An axial stack along z: count files from z0, step apart, written with
// `decimals` decimals, the file `skip` left out.
Unit axial(int count, double z0, double step, int decimals, int skip = -1)
{
    Unit u;
    for (int k = 0; k < count; ++k)
        if (k != skip)
            u.add("-120.5", "88.25", fixed(z0 + step * k, decimals));
    return u;
}

} // namespace

TEST(DicomPositions, PrecisionOfWrittenValues)
{
    const struct {
        const char* text;
        double precision;
    } cases[] = {
        {"0.62", 0.005}, {"-812.4", 0.05}, {"2", 0.5},       {" 1.250 ", 0.0005},
        {"+3.", 0.5},    {"1.5e+01", 0.5}, {"-7.863148e+01", 5e-6}, {"6.53996E-01", 5e-7},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(writtenPrecision(c.text), c.precision, c.precision * 1e-9) << c.text;
    for (const char* bad : {"", "abc", "1.2.3", "1e", "e5", "-"})
        EXPECT_TRUE(std::isnan(writtenPrecision(bad))) << bad;
}

// Thin slices written with few decimals fit their grid at every table
// position; the fitted step is the step written; one file less is a gap, a
// step half again as long is uneven.
TEST(DicomPositions, ThinSlicesWithFewDecimalsFitAtAnyTablePosition)
{
    const struct {
        double step;
        int decimals;
    } stacks[] = {{0.625, 2}, {0.35, 1}, {0.25, 1}, {0.15, 1}, {0.7, 1}, {1.0, 0}, {0.3125, 2}};
    for (const auto& s : stacks) {
        for (double z0 = -900; z0 < 900; z0 += 37.31) {
            SCOPED_TRACE(std::to_string(s.step) + " from " + std::to_string(z0));
            const Unit whole = axial(20, z0, s.step, s.decimals);
            const UnitFit fit = fitUnit(whole.files());
            ASSERT_EQ(fit.problem.kind, DicomUnitProblem::None) << describeDicomUnitProblem(fit.problem);
            // The slope of 20 values each within p of the grid: within 0.16 p.
            EXPECT_NEAR(fit.step, s.step, 0.16 * 0.5 * std::pow(10.0, -s.decimals) + 1e-9);
            EXPECT_NEAR(fit.normal[2], 1, 1e-12);

            const UnitFit gap = fitUnit(axial(20, z0, s.step, s.decimals, 7).files());
            ASSERT_EQ(gap.problem.kind, DicomUnitProblem::MissingPosition) << describeDicomUnitProblem(gap.problem);
            EXPECT_EQ(gap.problem.file, "f006.dcm");
            EXPECT_EQ(gap.problem.otherFile, "f007.dcm");  // the eighth position's file is gone
            EXPECT_NEAR(gap.problem.position, z0 + 7 * s.step, 0.5 * std::pow(10.0, -s.decimals) + 1e-9);
            EXPECT_EQ(gap.problem.count, 1u);
        }
    }
    // Steps 1, 1, 1.5, 1, 1, however written.
    for (int decimals : {0, 1, 3}) {
        Unit u;
        for (double z : {0.0, 1.0, 2.0, 3.5, 4.5})
            u.add("0", "0", decimals == 0 && z != std::floor(z) ? fixed(z, 1) : fixed(z, decimals));
        const DicomUnitProblem p = fitUnit(u.files()).problem;
        ASSERT_EQ(p.kind, DicomUnitProblem::UnevenStep) << describeDicomUnitProblem(p);
        EXPECT_EQ(p.file, "f002.dcm");
        EXPECT_EQ(p.otherFile, "f003.dcm");
        EXPECT_NEAR(p.step, 1.5, 1e-9);
        EXPECT_NEAR(p.expected, 1, 1e-9);
    }
    // A slow drift: every neighbour within a tenth of the step, the last
    // positions far from their places.
    Unit drift;
    double z = 0;
    for (int k = 0; k < 12; ++k, z += 1 + 0.02 * k)
        drift.add("0", "0", fixed(z, 3));
    EXPECT_EQ(fitUnit(drift.files()).problem.kind, DicomUnitProblem::UnevenStep);
}

// Stacks that make no volume, each with its reason; stacks without
// orientation along their line; files without positions unplaced.
TEST(DicomPositions, ReasonsAndLines)
{
    // No orientation, stepping along -x: the normal is the line, +x.
    Unit alongX;
    for (int k = 0; k < 5; ++k)
        alongX.add(fixed(40.0 - k, 1), "3.0", "7.0", "");
    UnitFit fit = fitUnit(alongX.files());
    ASSERT_EQ(fit.problem.kind, DicomUnitProblem::None) << describeDicomUnitProblem(fit.problem);
    EXPECT_NEAR(fit.step, 1, 1e-12);
    EXPECT_NEAR(fit.normal[0], 1, 1e-12);
    std::vector<const ScanRecord*> order = sliceOrder(alongX.files(), true);
    EXPECT_EQ(order.front()->path, "f004.dcm");
    EXPECT_EQ(order.back()->path, "f000.dcm");

    // Oblique, without orientation: along (1, 2, 2) / 3, 1.5 mm apart.
    Unit oblique;
    for (int k = 0; k < 6; ++k)
        oblique.add(fixed(0.5 * k, 3), fixed(1.0 * k, 3), fixed(1.0 * k, 3), "");
    fit = fitUnit(oblique.files());
    ASSERT_EQ(fit.problem.kind, DicomUnitProblem::None) << describeDicomUnitProblem(fit.problem);
    EXPECT_NEAR(fit.step, 1.5, 1e-9);

    // Sheared, with or without orientation: one file 2 mm aside.
    for (const std::string orientation : {"1\\0\\0\\0\\1\\0", ""}) {
        Unit sheared;
        for (int k = 0; k < 6; ++k)
            sheared.add("0.0", k == 3 ? "2.0" : "0.0", fixed(k, 1), orientation);
        const DicomUnitProblem p = fitUnit(sheared.files()).problem;
        ASSERT_EQ(p.kind, DicomUnitProblem::NotOnALine) << describeDicomUnitProblem(p);
        EXPECT_EQ(p.file, "f003.dcm");
        EXPECT_NEAR(p.offset, 2, 1e-9);
    }
    // A position a little aside, within the precision it is written with.
    Unit slightly;
    for (int k = 0; k < 6; ++k)
        slightly.add("0.0", k == 3 ? "0.1" : "0.0", fixed(3.0 * k, 1));
    EXPECT_EQ(fitUnit(slightly.files()).problem.kind, DicomUnitProblem::None);

    // Orientations: beyond 1e-4 they differ, named by the first files by
    // path; a file without one differs from one with.
    Unit turned;
    turned.add("0", "0", "0").add("0", "0", "1", "1\\0\\0\\0\\1.00005\\0").add("0", "0", "2", "0\\1\\0\\0\\0\\-1");
    DicomUnitProblem p = fitUnit(turned.files()).problem;
    ASSERT_EQ(p.kind, DicomUnitProblem::OrientationsDiffer) << describeDicomUnitProblem(p);
    EXPECT_EQ(p.file, "f000.dcm");
    EXPECT_EQ(p.otherFile, "f002.dcm");
    EXPECT_EQ(p.otherOrientation, (std::vector<double>{0, 1, 0, 0, 0, -1}));
    Unit missing;
    missing.add("0", "0", "0").add("0", "0", "1", "");
    p = fitUnit(missing.files()).problem;
    ASSERT_EQ(p.kind, DicomUnitProblem::OrientationsDiffer);
    EXPECT_TRUE(p.otherOrientation.empty());
    EXPECT_NE(describeDicomUnitProblem(p).find("and none)"), std::string::npos);

    // Repeated positions, also where the written precision cannot tell
    // them apart.
    Unit repeated;
    repeated.add("0", "0", "0.0").add("0", "0", "1.0").add("0", "0", "1.00").add("0", "0", "2.0");
    p = fitUnit(repeated.files()).problem;
    ASSERT_EQ(p.kind, DicomUnitProblem::RepeatedPosition) << describeDicomUnitProblem(p);
    EXPECT_EQ(p.file, "f001.dcm");
    EXPECT_EQ(p.otherFile, "f002.dcm");

    // No file with a position: unplaced, in Instance Number order. Some
    // with, some without: refused, naming the first without.
    Unit none;
    none.add("", "", "").add("", "", "").add("", "", "");
    fit = fitUnit(none.files());
    EXPECT_EQ(fit.problem.kind, DicomUnitProblem::None);
    EXPECT_TRUE(fit.unplaced);
    EXPECT_TRUE(fit.problem.unplaced);
    EXPECT_EQ(fit.step, 0);
    Unit some;
    some.add("0", "0", "0").add("", "", "").add("0", "0", "2");
    p = fitUnit(some.files()).problem;
    EXPECT_EQ(p.kind, DicomUnitProblem::NoPosition);
    EXPECT_EQ(p.file, "f001.dcm");

    // Hostile values: a position far beyond any table, one that is no
    // finite number.
    Unit far;
    far.add("0", "0", "0").add("0", "0", "1").add("0", "0", "9.9999999999e+99");
    EXPECT_EQ(fitUnit(far.files()).problem.kind, DicomUnitProblem::UnevenStep);
    Unit infinite;
    infinite.add("0", "0", "0").add("0", "0", "inf").add("0", "0", "2");
    p = fitUnit(infinite.files()).problem;
    EXPECT_EQ(p.kind, DicomUnitProblem::NoPosition);
    EXPECT_EQ(p.file, "f001.dcm");
    // Beside the normal beyond any table, where differences overflow.
    Unit aside;
    aside.add("-1e308", "0", "0").add("1e308", "0", "1");
    EXPECT_EQ(fitUnit(aside.files()).problem.kind, DicomUnitProblem::Tilted);
}

// The tolerance of a stack's positions: twice their written precision, at
// least 1 % of the step. Beyond it, a stack whose positions leave the
// slice normal (tilted) or that has one step off the others is refused,
// named by its files; within it, it loads. A stack without orientation
// runs along its own line.
TEST(DicomPositions, TiltsAndStepsBeyondTheToleranceAreRefused)
{
    const std::string axialOrientation = "1\\0\\0\\0\\1\\0";
    // 20 files, file k at (side * k, 0, k), the steps after the tenth file
    // `extra` longer, written with `decimals` decimals.
    auto stack = [](double side, double extra, int decimals, const std::string& orientation) {
        Unit u;
        for (int k = 0; k < 20; ++k)
            u.add(fixed(side * k, decimals), fixed(0, decimals), fixed(k + (k > 9 ? extra : 0), decimals),
                  orientation);
        return u;
    };
    // 150 files 1 mm apart along the normal of a plane turned 20 degrees
    // about z, positions written with 6 decimals, the orientation with 3:
    // the normal is known only to the orientation's precision (1.2e-4 off,
    // 0.018 mm at the far file).
    const double a = 20 * M_PI / 180;
    const std::string turned20 = fixed(std::cos(a), 3) + "\\" + fixed(std::sin(a), 3) + "\\0\\0\\0\\-1";
    Unit oblique;
    for (int k = 0; k < 150; ++k)
        oblique.add(fixed(-std::sin(a) * k, 6), fixed(std::cos(a) * k, 6), "12.500000", turned20);

    const struct {
        const char* what;
        Unit unit;
        DicomUnitProblem::Kind kind;
        const char* file;
        const char* otherFile;
        double value; // tilted: the offset; uneven: the step (the others 1)
    } cases[] = {
        {"tilted 0.5 mm per slice (26.6 degrees)", stack(0.5, 0, 2, axialOrientation), DicomUnitProblem::Tilted,
         "f019.dcm", "f000.dcm", 9.5},
        {"tilted 5 mm per slice", stack(5, 0, 2, axialOrientation), DicomUnitProblem::Tilted, "f019.dcm",
         "f000.dcm", 95},
        {"drifting 0.004 mm per slice, written with 3 decimals", stack(0.004, 0, 3, axialOrientation),
         DicomUnitProblem::Tilted, "f019.dcm", "f000.dcm", 0.076},
        {"the same written with 1 decimal: within its precision", stack(0.004, 0, 1, axialOrientation),
         DicomUnitProblem::None, nullptr, nullptr, 0},
        {"tilted 0.5 mm per slice without orientation: along its line", stack(0.5, 0, 2, ""),
         DicomUnitProblem::None, nullptr, nullptr, 0},
        {"one step of 1.1 mm among 1 mm steps, 2 decimals", stack(0, 0.1, 2, axialOrientation),
         DicomUnitProblem::UnevenStep, "f009.dcm", "f010.dcm", 1.1},
        {"oblique, orientation written with 3 decimals", oblique, DicomUnitProblem::None, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UnitFit fit = fitUnit(c.unit.files());
        const DicomUnitProblem& p = fit.problem;
        EXPECT_EQ(p.kind, c.kind) << describeDicomUnitProblem(p);
        if (p.kind != c.kind)
            continue;
        if (c.kind == DicomUnitProblem::None) {
            EXPECT_GT(fit.step, 0);
            continue;
        }
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.otherFile, c.otherFile);
        if (c.kind == DicomUnitProblem::Tilted) {
            EXPECT_NEAR(p.offset, c.value, 1e-3);
            EXPECT_NE(describeDicomUnitProblem(p).find(c.file), std::string::npos);
        } else {
            EXPECT_NEAR(p.step, c.value, 1e-9);
            EXPECT_NEAR(p.expected, 1, 1e-9);
        }
    }
}

namespace {

// How a generated stack's positions were written.
enum class Writing { Rounded, Truncated, SinglePrecision };

// `count` files `step` apart along the unit normal n from p0, each
// coordinate written separately with `decimals` decimals; the orientation
// (written with 6 decimals) has normal n. `extraAfter` >= 0: the step
// after that file `extra` longer.
Unit stack(const double n[3], const double p0[3], int count, double step, int decimals, Writing how,
           int extraAfter = -1, double extra = 0)
{
    // A row direction across n, and the column direction n x row.
    double r[3] = {n[1], -n[0], 0};
    if (std::fabs(n[2]) > 0.9) {
        r[0] = 1;
        r[1] = 0;
        r[2] = -n[0] / n[2];
    }
    const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (double& v : r)
        v /= len;
    const double c[3] = {n[1] * r[2] - n[2] * r[1], n[2] * r[0] - n[0] * r[2], n[0] * r[1] - n[1] * r[0]};
    std::string orientation;
    for (double v : {r[0], r[1], r[2], c[0], c[1], c[2]})
        orientation += (orientation.empty() ? "" : "\\") + fixed(v, 6);
    const double unit = std::pow(10.0, -decimals);
    auto written = [&](double exact, float single) {
        switch (how) {
        case Writing::Rounded:
            return fixed(exact, decimals);
        case Writing::Truncated:
            return fixed(std::floor(exact / unit) * unit, decimals);
        case Writing::SinglePrecision:
            break;
        }
        return fixed(single, decimals);
    };
    Unit u;
    for (int k = 0; k < count; ++k) {
        const double along = step * k + (extraAfter >= 0 && k > extraAfter ? extra : 0);
        std::string p[3];
        for (int j = 0; j < 3; ++j)
            p[j] = written(p0[j] + along * n[j],
                           static_cast<float>(p0[j]) + static_cast<float>(k) * static_cast<float>(step)
                                                           * static_cast<float>(n[j]));
        u.add(p[0], p[1], p[2], orientation);
    }
    return u;
}

const double kAxial[3] = {0, 0, 1};
const double kOblique[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
const double kSagittalTilted[3] = {0.9961946980917455, 0, 0.08715574274765817}; // 5 degrees

} // namespace

// A stack is even only where some step and origin reproduce every written
// position to within half a unit of its last decimal (projected onto the
// normal), or 1 % of the step. Stacks whose steps rounding cannot explain
// are refused, named by the neighbours whose step is off; honestly written
// stacks of any length, step and writing load at their true step.
TEST(DicomPositions, AStackIsEvenOnlyWhereAGridReproducesItsWrittenDigits)
{
    const double p0[3] = {-120.37, 88.91, -41.3};
    Unit sevenSlices;
    for (const char* z : {"0", "1", "2", "3.2", "4.2", "5.2", "6.2"})
        sevenSlices.add("0.0", "0.0", z);
    const struct {
        const char* what;
        Unit unit;
        const char* file;  // the pair named, the first by path
        const char* otherFile;
        double step;       // its step; the others' step is 1
    } refused[] = {
        {"seven one-decimal positions 0, 1, 2, 3.2, 4.2, 5.2, 6.2", sevenSlices, "f002.dcm", "f003.dcm", 1.2},
        {"40 slices at one decimal, the first step 1.2 mm", stack(kAxial, p0, 40, 1, 1, Writing::Rounded, 0, 0.2),
         "f000.dcm", "f001.dcm", 1.2},
        {"40 slices at one decimal, one step of 1.2 mm in the middle",
         stack(kAxial, p0, 40, 1, 1, Writing::Rounded, 19, 0.2), "f019.dcm", "f020.dcm", 1.2},
        {"40 slices at one decimal, the last step 1.2 mm", stack(kAxial, p0, 40, 1, 1, Writing::Rounded, 38, 0.2),
         "f038.dcm", "f039.dcm", 1.2},
        {"40 oblique slices at two decimals, one step of 1.05 mm",
         stack(kOblique, p0, 40, 1, 2, Writing::Rounded, 25, 0.05), "f025.dcm", "f026.dcm", 1.05},
        {"40 oblique slices at six decimals, one step of 1.03 mm",
         stack(kOblique, p0, 40, 1, 6, Writing::Rounded, 12, 0.03), "f012.dcm", "f013.dcm", 1.03},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const DicomUnitProblem p = fitUnit(c.unit.files()).problem;
        ASSERT_EQ(p.kind, DicomUnitProblem::UnevenStep) << describeDicomUnitProblem(p);
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.otherFile, c.otherFile);
        EXPECT_NEAR(p.step, c.step, 0.2 * 1e-3 + 2e-2 * (c.step - 1)) << describeDicomUnitProblem(p);
        EXPECT_NEAR(p.expected, 1, 2e-2) << describeDicomUnitProblem(p);
    }

    // Honest stacks: every length, step, direction and writing loads at
    // its step, to within what its written digits tell (the true grid and
    // the fitted one each within the precision of both ends).
    const double* normals[] = {kAxial, kOblique, kSagittalTilted};
    unsigned seed = 12345;
    for (int decimals : {1, 2, 6}) {
        for (Writing how : {Writing::Rounded, Writing::Truncated, Writing::SinglePrecision}) {
            if (how == Writing::SinglePrecision && decimals != 6)
                continue;
            for (const double* n : normals) {
                for (int count : {2, 3, 5, 8, 17, 40, 97, 256}) {
                    for (double step : {0.3, 0.5, 0.625, 0.63, 1.0, 1.25, 2.2, 3.0, 4.4, 6.0}) {
                        seed = seed * 1103515245u + 12345u;
                        const double start = static_cast<double>(seed % 100000) / 97.0;
                        // Truncated values are cut one way: all positive.
                        const double from[3] = {how == Writing::Truncated ? 20.37 : p0[0], p0[1],
                                                how == Writing::Truncated ? start : start - 500};
                        SCOPED_TRACE(testing::Message() << count << " slices " << step << " mm apart along ("
                                                        << n[0] << ", " << n[1] << ", " << n[2] << ") from z "
                                                        << from[2] << ", " << decimals << " decimals, writing "
                                                        << static_cast<int>(how));
                        const UnitFit fit = fitUnit(stack(n, from, count, step, decimals, how).files());
                        ASSERT_EQ(fit.problem.kind, DicomUnitProblem::None) << describeDicomUnitProblem(fit.problem);
                        const double precision = 0.5 * std::pow(10.0, -decimals)
                                                 * (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]));
                        const double single = how == Writing::SinglePrecision ? 1e-4 : 0;
                        EXPECT_NEAR(fit.step, step, 4 * (precision + single) / (count - 1) + 1e-12);
                        // A stated spacing equal to the true step agrees with the fit.
                        if (how != Writing::SinglePrecision) {
                            EXPECT_LE(std::fabs(fit.step - step), fit.stepPrecision);
                        }
                    }
                }
            }
        }
    }

    // 5000 slices: written evenly they fit; on a curve (every position a
    // corner of their hull) they do not.
    EXPECT_EQ(fitUnit(stack(kOblique, p0, 5000, 0.5, 6, Writing::Rounded).files()).problem.kind,
              DicomUnitProblem::None);
    Unit curved;
    for (int k = 0; k < 5000; ++k)
        curved.add("0.000000", "0.000000", fixed(k + 1e-5 * k * k, 6));
    EXPECT_EQ(fitUnit(curved.files()).problem.kind, DicomUnitProblem::UnevenStep);

    // Written to many decimals, a position may be 1 % of the step off its
    // place: one step 1.015 mm among 1 mm steps passes, 1.03 mm does not
    // (above).
    const UnitFit nearly = fitUnit(stack(kOblique, p0, 40, 1, 6, Writing::Rounded, 12, 0.015).files());
    EXPECT_EQ(nearly.problem.kind, DicomUnitProblem::None) << describeDicomUnitProblem(nearly.problem);
}

// Ordering by Image Number takes the scan's numbers as the comparison of
// data sets reads them: descending, equal numbers in the order given, and
// a file without a number, or with one that is no 32-bit integer, as 0.
TEST(DicomPositions, ImageNumberOrderReadsTheNumbersAsTheDataSetComparisonDoes)
{
    const char* const numbers[] = {"3", "1", nullptr, " 2 ", "abc", "99999999999", "-4", "0", "2", "+7"};
    std::deque<ScanRecord> records;
    std::vector<const ScanRecord*> files;
    std::vector<std::pair<gdcm::DataSet, const ScanRecord*>> sets;
    for (const char* n : numbers) {
        ScanRecord r;
        r.path = "f" + std::to_string(records.size()) + ".dcm";
        r.ok = true;
        r.values.assign(kStdTagCount, std::string());
        r.present.assign(kStdTagCount, false);
        gdcm::DataSet ds;
        if (n) {
            r.values[kInstance] = n;
            r.present[kInstance] = true;
            std::string text = n;
            if (text.size() % 2)
                text += ' ';
            gdcm::DataElement de(gdcm::Tag(0x0020, 0x0013));
            de.SetVR(gdcm::VR::IS);
            de.SetByteValue(text.data(), static_cast<uint32_t>(text.size()));
            ds.Insert(de);
        }
        records.push_back(r);
        files.push_back(&records.back());
        sets.push_back({ds, &records.back()});
    }
    std::stable_sort(sets.begin(), sets.end(),
                     [](const auto& a, const auto& b) { return imageNumberGreater(a.first, b.first); });
    std::vector<std::string> byDataSets, byScan;
    for (const auto& s : sets)
        byDataSets.push_back(s.second->path);
    for (const ScanRecord* r : imageNumberOrder(files))
        byScan.push_back(r->path);
    EXPECT_EQ(byScan, byDataSets);
    EXPECT_EQ(byScan, (std::vector<std::string>{"f9.dcm", "f0.dcm", "f3.dcm", "f8.dcm", "f1.dcm", "f2.dcm",
                                                "f4.dcm", "f5.dcm", "f7.dcm", "f6.dcm"}));
}
