/*
 * Holds edge points slice by slice, as 12-byte records when these rebuild the points bit for bit
 * and as full points otherwise. Points go through append into pending buffers shared by all
 * slices, so one slice is filled at a time, and finish moves them to their slice, replacing what
 * it held. Reading decodes a record through pointOf, the same arithmetic encode checked it with.
 * Lists and position queries take their pointers from object, which makes an object per record on
 * first use under m_objectsMutex.
 */
#include "segmentation/EdgePointStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

static_assert(sizeof(EdgePointStore::Compact) == 12, "a compact point is 12 bytes");

namespace {

// Comparing bits rather than values tells 0.0 from -0.0 and lets a NaN equal an identical NaN,
// which == would not.
std::uint32_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace

// For example, gradient (3, 4) has length 5 and direction (0.6, 0.8); with rho 0.25 the offsets
// are 0.15 and 0.2, so column 10 at spacing 1 gives x = 10.65. Any change to an operation or its
// order changes the rounding, and encode then stops matching the points it is given. A zero
// gradient divides 0 by 0 and yields NaN.
EdgePoint EdgePointStore::pointOf(const Candidate& k)
{
    // The slice extractor's own arithmetic, in single precision: the unit
    // direction of the gradient, the offsets along it, the position as the
    // pixel centre plus the offset, times the spacing.
    const int gx = k.gradientX, gy = k.gradientY;
    const float m = std::sqrt(static_cast<float>(gx * gx + gy * gy));
    const float ux = gx / m;
    const float uy = gy / m;
    const float dx = k.rho * ux;
    const float dy = k.rho * uy;
    return EdgePoint((k.column + 0.5f + dx) * k.spacingX, (k.row + 0.5f + dy) * k.spacingY, k.z,
                     m / 255.0f, gx / 255.0f, gy / 255.0f, 0.0f, dx, dy, 0.0f);
}

bool EdgePointStore::identical(const EdgePoint& a, const EdgePoint& b)
{
    return bitsOf(a.x()) == bitsOf(b.x()) && bitsOf(a.y()) == bitsOf(b.y()) &&
           bitsOf(a.z()) == bitsOf(b.z()) && bitsOf(a.xS()) == bitsOf(b.xS()) &&
           bitsOf(a.yS()) == bitsOf(b.yS()) && bitsOf(a.zS()) == bitsOf(b.zS()) &&
           bitsOf(a.magnitude()) == bitsOf(b.magnitude()) &&
           bitsOf(a.gradientX()) == bitsOf(b.gradientX()) &&
           bitsOf(a.gradientY()) == bitsOf(b.gradientY()) &&
           bitsOf(a.gradientZ()) == bitsOf(b.gradientZ()) && a.flag() == b.flag();
}

EdgePointStore::EdgePointStore() = default;

EdgePointStore::~EdgePointStore() = default;

void EdgePointStore::reset(int count)
{
    // The old slices are freed before the new ones are allocated, so the two never coexist.
    // Pointers obtained from object or list die here. A negative count gives no slices.
    std::vector<Slice>().swap(m_slices);
    std::vector<Slice> fresh(static_cast<std::size_t>(std::max(count, 0)));
    m_slices.swap(fresh);
    m_pendingCompact.clear();
    m_pendingWide.clear();
    m_pendingIsWide = false;
}

// Counts finished points; those still pending do not show until finish.
int EdgePointStore::count(int slice) const
{
    if (slice < 0 || slice >= sliceCount())
        return 0;
    const Slice& s = m_slices[static_cast<std::size_t>(slice)];
    return static_cast<int>(s.isWide ? s.wide.size() : s.compact.size());
}

bool EdgePointStore::isCompact(int slice) const
{
    return slice >= 0 && slice < sliceCount() && !m_slices[static_cast<std::size_t>(slice)].isWide;
}

// Joins the record's own values with the z and spacings held once for the slice, so a record is
// meaningful only beside the slice it was made for.
EdgePoint EdgePointStore::decode(const Slice& slice, const Compact& c)
{
    Candidate k;
    k.column = c.column;
    k.row = c.row;
    k.gradientX = c.gradientX;
    k.gradientY = c.gradientY;
    k.rho = c.rho;
    k.z = slice.z;
    k.spacingX = slice.spacingX;
    k.spacingY = slice.spacingY;
    return pointOf(k);
}

// Returns false, leaving out untouched, when the record could not reproduce the point exactly;
// append then falls back to full points.
bool EdgePointStore::encode(const EdgePoint& point, const Candidate& k, Compact& out)
{
    const int limit16 = std::numeric_limits<std::int16_t>::max();
    const int limitU16 = std::numeric_limits<std::uint16_t>::max();
    // The limits also protect pointOf, called below: 2 * 32767 * 32767 = 2147352578 still fits in
    // an int, whereas two components of -32768 would overflow it. The range test must therefore
    // come first.
    if (k.column < 0 || k.column > limitU16 || k.row < 0 || k.row > limitU16 ||
        std::abs(k.gradientX) > limit16 || std::abs(k.gradientY) > limit16)
        return false;
    // Offsets of at most half a pixel keep every point within one column of
    // its own: the position queries rely on it.
    if (!(std::fabs(point.xS()) <= 0.5f && std::fabs(point.yS()) <= 0.5f))
        return false;
    // Rebuilding the point and comparing it proves the record lossless, so a candidate that does
    // not describe this point is refused too.
    if (!identical(pointOf(k), point))
        return false;
    out.rho = k.rho;
    out.gradientX = static_cast<std::int16_t>(k.gradientX);
    out.gradientY = static_cast<std::int16_t>(k.gradientY);
    out.column = static_cast<std::uint16_t>(k.column);
    out.row = static_cast<std::uint16_t>(k.row);
    return true;
}

// Turns the pending records into full points in the same order, so indices do not shift. This must
// run before the pending z and spacings change, since decoding needs them.
void EdgePointStore::widenPending()
{
    Slice constants;
    constants.z = m_pendingZ;
    constants.spacingX = m_pendingSpacingX;
    constants.spacingY = m_pendingSpacingY;
    m_pendingWide.clear();
    // One more place for the point append adds right afterwards.
    m_pendingWide.reserve(m_pendingCompact.size() + 1);
    for (const Compact& c : m_pendingCompact)
        m_pendingWide.push_back(decode(constants, c));
    m_pendingCompact.clear();
    m_pendingIsWide = true;
}

// A slice is stored in one form throughout. If 500 records are pending and a point comes without a
// candidate, or with one that does not fit, the 500 are decoded and it becomes number 501 among
// full points. The pending slice then stays wide until finish, clear, reset or releaseScratch.
void EdgePointStore::append(const EdgePoint& point, const Candidate* candidate)
{
    if (!m_pendingIsWide && candidate) {
        // The slice's values are those of its first point; a later point
        // with others cannot be a record of this slice.
        const bool first = m_pendingCompact.empty();
        const bool sameSlice =
            first || (bitsOf(candidate->z) == bitsOf(m_pendingZ) &&
                      bitsOf(candidate->spacingX) == bitsOf(m_pendingSpacingX) &&
                      bitsOf(candidate->spacingY) == bitsOf(m_pendingSpacingY));
        Compact record;
        if (sameSlice && encode(point, *candidate, record)) {
            if (first) {
                m_pendingZ = candidate->z;
                m_pendingSpacingX = candidate->spacingX;
                m_pendingSpacingY = candidate->spacingY;
            }
            m_pendingCompact.push_back(record);
            return;
        }
    }
    if (!m_pendingIsWide)
        widenPending();
    m_pendingWide.push_back(point);
}

// The pending buffers are emptied but keep their capacity, which the next slice reuses. An index
// outside the slices discards the pending points.
void EdgePointStore::finish(int slice)
{
    if (slice < 0 || slice >= sliceCount()) {
        m_pendingCompact.clear();
        m_pendingWide.clear();
        m_pendingIsWide = false;
        return;
    }
    // Each slice's storage is allocated once, at its final size.
    Slice& s = m_slices[static_cast<std::size_t>(slice)];
    // Objects made from the previous contents are destroyed, so pointers to them must no longer be
    // in use.
    s.objects.reset();
    if (m_pendingIsWide) {
        std::vector<EdgePoint>(m_pendingWide.begin(), m_pendingWide.end()).swap(s.wide);
        std::vector<Compact>().swap(s.compact);
        s.isWide = true;
    } else {
        std::vector<Compact>(m_pendingCompact.begin(), m_pendingCompact.end()).swap(s.compact);
        std::vector<EdgePoint>().swap(s.wide);
        s.isWide = false;
        s.z = m_pendingZ;
        s.spacingX = m_pendingSpacingX;
        s.spacingY = m_pendingSpacingY;
        // Records stay in the order they were appended, since their index identifies them; this
        // only notes whether collectNear may search them by column.
        s.byColumn = std::is_sorted(s.compact.begin(), s.compact.end(),
                                    [](const Compact& a, const Compact& b) {
                                        return a.column < b.column;
                                    });
    }
    m_pendingCompact.clear();
    m_pendingWide.clear();
    m_pendingIsWide = false;
}

// Pending points are dropped whichever slice is named, even one out of range, so a half-extracted
// slice leaves nothing behind for the next.
void EdgePointStore::clear(int slice)
{
    m_pendingCompact.clear();
    m_pendingWide.clear();
    m_pendingIsWide = false;
    if (slice < 0 || slice >= sliceCount())
        return;
    Slice& s = m_slices[static_cast<std::size_t>(slice)];
    std::vector<Compact>().swap(s.compact);
    std::vector<EdgePoint>().swap(s.wide);
    s.isWide = false;
    s.byColumn = true;
    s.objects.reset();
}

void EdgePointStore::releaseScratch()
{
    // Swapping with an empty vector gives the memory back, which clear() would keep. Points not
    // yet finished are lost.
    std::vector<Compact>().swap(m_pendingCompact);
    std::vector<EdgePoint>().swap(m_pendingWide);
    m_pendingIsWide = false;
}

// Neither index is checked: the caller keeps slice below sliceCount() and index from 0 to
// count(slice) - 1.
EdgePoint EdgePointStore::point(int slice, int index) const
{
    const Slice& s = m_slices[static_cast<std::size_t>(slice)];
    if (s.isWide)
        return s.wide[static_cast<std::size_t>(index)];
    return decode(s, s.compact[static_cast<std::size_t>(index)]);
}

// Asking twice for the same index gives the same pointer. In a wide slice it points into the
// vector itself, so adding or removing elements there would invalidate it. The indices are not
// checked.
EdgePoint* EdgePointStore::object(int slice, int index)
{
    Slice& s = m_slices[static_cast<std::size_t>(slice)];
    if (s.isWide)
        return &s.wide[static_cast<std::size_t>(index)];
    std::lock_guard<std::mutex> lock(m_objectsMutex);
    if (!s.objects)
        s.objects.reset(new Objects);
    auto found = s.objects->made.find(index);
    if (found == s.objects->made.end())
        found = s.objects->made
                    .emplace(index, decode(s, s.compact[static_cast<std::size_t>(index)]))
                    .first;
    return &found->second;
}

QList<EdgePoint*>& EdgePointStore::list(int slice)
{
    if (slice < 0 || slice >= sliceCount()) {
        // Emptied on each call, so entries a caller added to this shared list do not reappear.
        m_none.clear();
        return m_none;
    }
    Slice& s = m_slices[static_cast<std::size_t>(slice)];
    {
        std::lock_guard<std::mutex> lock(m_objectsMutex);
        if (!s.objects)
            s.objects.reset(new Objects);
        if (s.objects->allListed)
            return s.objects->all;
    }
    // The lock is released before this loop because object takes the same non-recursive mutex and
    // would deadlock.
    const int n = count(slice);
    QList<EdgePoint*> all;
    all.reserve(n);
    for (int i = 0; i < n; ++i)
        all.append(object(slice, i));
    std::lock_guard<std::mutex> lock(m_objectsMutex);
    // Another thread may have published the list meanwhile. Its list is then kept and this one
    // dropped; both hold the same pointers, as object makes one per index.
    if (!s.objects->allListed) {
        s.objects->all.swap(all);
        s.objects->allListed = true;
    }
    return s.objects->all;
}

// Appends to out without clearing it, bounds included. Objects are made only for records that pass
// the test, so a small query on a large slice stays cheap.
void EdgePointStore::collectNear(int slice, float xmin, float xmax, float ymin, float ymax,
                                 float zmin, float zmax, QList<EdgePoint*>& out)
{
    if (slice < 0 || slice >= sliceCount())
        return;
    Slice& s = m_slices[static_cast<std::size_t>(slice)];
    auto inside = [&](const EdgePoint& p) {
        return p.x() >= xmin && p.x() <= xmax && p.y() >= ymin && p.y() <= ymax &&
               p.z() >= zmin && p.z() <= zmax;
    };
    if (s.isWide) {
        for (EdgePoint& p : s.wide)
            if (inside(p))
                out.append(&p);
        return;
    }
    if (s.compact.empty() || !(s.z >= zmin && s.z <= zmax))
        return;  // z is the same for every point of the slice

    // A point lies within its own column and row: x = (c + 0.5 + xS) * sx
    // with |xS| <= 0.5 is between c * sx and (c + 1) * sx (for sx > 0, and
    // rounding keeps that order). Only the records of the columns and rows
    // within two of the bounds' are decoded; the test itself is on the
    // decoded values.
    auto span = [](float lo, float hi, float spacing, double& first, double& last) {
        if (!(spacing > 0.0f) || !std::isfinite(spacing))
            return true;  // no pixel grid to narrow by: every index
        // With spacing 0.5, bounds 10 and 11 give floor(20) - 2 = 18 and floor(22) + 2 = 24.
        // Doubles let huge or infinite bounds pass through and be clipped below, where an integer
        // conversion could overflow.
        const double a = std::floor(static_cast<double>(lo) / spacing) - 2.0;
        const double b = std::floor(static_cast<double>(hi) / spacing) + 2.0;
        if (std::isnan(a) || std::isnan(b))
            return false;  // no coordinate compares with NaN
        first = std::max(first, a);
        last = std::min(last, b);
        return first <= last;
    };
    const double maxIndex = std::numeric_limits<std::uint16_t>::max();
    double c0 = 0.0, c1 = maxIndex, r0 = 0.0, r1 = maxIndex;
    if (!span(xmin, xmax, s.spacingX, c0, c1) || !span(ymin, ymax, s.spacingY, r0, r1))
        return;

    std::vector<Compact>::const_iterator begin = s.compact.begin(), end = s.compact.end();
    if (s.byColumn) {
        // The casts are in range because span keeps both ends within 0 to 65535 and has returned
        // false if they crossed.
        const auto firstColumn = static_cast<std::uint16_t>(c0);
        const auto lastColumn = static_cast<std::uint16_t>(c1);
        // With columns ascending, the two searches bound the run of records from firstColumn to
        // lastColumn inclusive; unsorted slices are scanned whole.
        begin = std::lower_bound(begin, end, firstColumn,
                                 [](const Compact& c, std::uint16_t v) { return c.column < v; });
        end = std::upper_bound(begin, end, lastColumn,
                               [](std::uint16_t v, const Compact& c) { return v < c.column; });
    }
    for (auto it = begin; it != end; ++it) {
        // The row test is needed in both cases, the column test for slices that were not searched.
        if (it->column < c0 || it->column > c1 || it->row < r0 || it->row > r1)
            continue;
        if (inside(decode(s, *it)))
            out.append(object(slice, static_cast<int>(it - s.compact.begin())));
    }
}

// Switches a slice to full points for good and returns them for changing in place; slice must be
// in range. The new vector is complete before it is swapped in, so a failed allocation leaves the
// records intact. Later calls to object point into this vector, while copies handed out earlier do
// not follow changes made here.
std::vector<EdgePoint>& EdgePointStore::widen(int slice)
{
    Slice& s = m_slices[static_cast<std::size_t>(slice)];
    if (!s.isWide) {
        std::vector<EdgePoint> wide;
        wide.reserve(s.compact.size());
        for (const Compact& c : s.compact)
            wide.push_back(decode(s, c));
        s.wide.swap(wide);
        std::vector<Compact>().swap(s.compact);
        s.isWide = true;
        // Objects already handed out stay valid (as copies); the slice's
        // list is made again from the wide points.
        if (s.objects) {
            s.objects->all.clear();
            s.objects->allListed = false;
        }
    }
    return s.wide;
}

std::size_t EdgePointStore::bytes() const
{
    // Counts capacity, not size, to reflect memory really held. Pending buffers, made objects and
    // their lists are left out.
    std::size_t total = sizeof(*this) + m_slices.capacity() * sizeof(Slice);
    for (const Slice& s : m_slices)
        total += s.compact.capacity() * sizeof(Compact) + s.wide.capacity() * sizeof(EdgePoint);
    return total;
}
