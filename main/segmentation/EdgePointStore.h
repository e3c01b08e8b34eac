// Storage of the edge points of every slice of a volume.
//
// A slice extractor finds a point at an integer pixel, with integer gradient
// components and one offset along the gradient direction; every value of the
// point follows from these and from the slice's position and spacing. Such
// points are kept as 12-byte records (see Compact), the values common to a
// slice once per slice. A slice whose points cannot be recomputed bit for bit
// from records (points stored without their candidate, or moved afterwards)
// is kept in the wide form: one EdgePoint per point.
//
// Callers that need objects (queries by position, the per-slice lists) get
// objects made on first use and kept for the store's lifetime, one per point:
// asking twice for a point gives the same object.
#ifndef TIVORE_EDGEPOINTSTORE_H
#define TIVORE_EDGEPOINTSTORE_H

#include "segmentation/EdgePoint.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class EdgePointStore
{
public:
    // What the slice extractor knows of a point besides its values.
    struct Candidate {
        int column = 0, row = 0;          // pixel the point was found at
        int gradientX = 0, gradientY = 0; // integer gradient (before division by 255)
        float rho = 0.0f;                 // peak offset along the gradient direction, pixels
        float z = 0.0f;                   // the slice's centre
        float spacingX = 1.0f, spacingY = 1.0f;
    };

    // The values of a point with this candidate, computed exactly as the
    // slice extractor computes them.
    static EdgePoint pointOf(const Candidate& candidate);
    // True when every value of both points has the same bits.
    static bool identical(const EdgePoint& a, const EdgePoint& b);

    EdgePointStore();
    ~EdgePointStore();
    EdgePointStore(const EdgePointStore&) = delete;
    EdgePointStore& operator=(const EdgePointStore&) = delete;

    // Replaces all slices by count empty ones.
    void reset(int count);
    int sliceCount() const { return static_cast<int>(m_slices.size()); }
    // Number of points of a slice; 0 outside the slices.
    int count(int slice) const;
    // True when the slice is kept as records (also when it has no points).
    bool isCompact(int slice) const;

    // Extraction of one slice: points are appended to a pending slice and
    // published by finish. A point given with its candidate is kept as a
    // record when the record gives back its values bit for bit; otherwise,
    // and for a point without candidate, the slice is kept wide.
    void append(const EdgePoint& point, const Candidate* candidate);
    void finish(int slice);
    // Empties the slice and drops the pending points.
    void clear(int slice);
    // Frees the pending storage kept between slices.
    void releaseScratch();

    // The values of one point, 0 <= index < count(slice).
    EdgePoint point(int slice, int index) const;
    // Calls f(const EdgePoint&) for every point of the slice, in order.
    template <class F>
    void forEach(int slice, F f) const;

    // The object of one point, kept until the store is reset or destroyed.
    EdgePoint* object(int slice, int index);
    // The objects of all points of a slice, in order. The list is kept.
    QList<EdgePoint*>& list(int slice);
    // Appends to out the objects of the slice's points whose coordinates lie
    // within the closed intervals, in the slice's order.
    void collectNear(int slice, float xmin, float xmax, float ymin, float ymax, float zmin,
                     float zmax, QList<EdgePoint*>& out);

    // The slice in the wide form, for moving its points. Objects of the slice
    // handed out before stay valid but are not moved with it.
    std::vector<EdgePoint>& widen(int slice);

    // Bytes held by the points and the per-slice containers (objects made
    // for callers and the pending storage not included).
    std::size_t bytes() const;

    // One point of a compact slice: 12 bytes. The pixel, the gradient's
    // integer components (|g| <= 255 for 8-bit slices) and rho.
    struct Compact {
        float rho;
        std::int16_t gradientX, gradientY;
        std::uint16_t column, row;
    };

private:
    // Objects made for callers, of one slice.
    struct Objects {
        std::unordered_map<int, EdgePoint> made;  // by index, compact slices only
        QList<EdgePoint*> all;
        bool allListed = false;
    };
    struct Slice {
        std::vector<Compact> compact;
        std::vector<EdgePoint> wide;
        float z = 0.0f, spacingX = 1.0f, spacingY = 1.0f;
        bool isWide = false;
        bool byColumn = true;  // records in ascending column order
        std::unique_ptr<Objects> objects;
    };

    static EdgePoint decode(const Slice& slice, const Compact& c);
    static bool encode(const EdgePoint& point, const Candidate& candidate, Compact& out);
    void widenPending();

    std::vector<Slice> m_slices;
    QList<EdgePoint*> m_none;  // list answered outside the slices

    // The slice being extracted.
    std::vector<Compact> m_pendingCompact;
    std::vector<EdgePoint> m_pendingWide;
    bool m_pendingIsWide = false;
    float m_pendingZ = 0.0f, m_pendingSpacingX = 1.0f, m_pendingSpacingY = 1.0f;

    // Objects are made on queries, which may come from more than one thread.
    mutable std::mutex m_objectsMutex;
};

template <class F>
void EdgePointStore::forEach(int slice, F f) const
{
    if (slice < 0 || slice >= sliceCount())
        return;
    const Slice& s = m_slices[static_cast<std::size_t>(slice)];
    if (s.isWide) {
        for (const EdgePoint& p : s.wide)
            f(p);
    } else {
        for (const Compact& c : s.compact)
            f(decode(s, c));
    }
}

#endif
