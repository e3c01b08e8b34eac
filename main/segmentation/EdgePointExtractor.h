// Image objects that compute and hold the edge points of every axial slice of
// a volume. Extraction runs once, when an extractor is constructed; the
// points are then queried by position (tracing in the slice view snaps to
// them) or read slice by slice (the edge-point export).
//
// The points are kept compactly per slice (EdgePointStore); the objects that
// queries and the per-slice lists hand out are made on first use and kept,
// one per point. Callers never delete points they get from an extractor, and
// hold them only while the extractor lives.
#ifndef TIVORE_EDGEPOINTEXTRACTOR_H
#define TIVORE_EDGEPOINTEXTRACTOR_H

#include "segmentation/EdgePoint.h"
#include "segmentation/EdgePointStore.h"
#include "views/VaroImageObject.h"

#include <QList>
#include <QPointer>

#include <cstdint>
#include <new>
#include <vector>

class EdgePointExtractor : public EdgePointSet
{
    Q_OBJECT
public:
    // Keeps the source (not owned) and labels itself "edge points in <source
    // label>"; the per-slice lists are made by extract.
    explicit EdgePointExtractor(VaroImageObject* source);
    ~EdgePointExtractor() override;

    QList<EdgePoint*>* edgePointsNear(float x, float y, float z, float tolerance) override = 0;
    // The source's granularity; 1 when the source is gone.
    float granularity() const override;
    // The source, or nothing when it has been deleted.
    QList<ImageObject*> sources() const override;

    virtual void extract();

    // Number of per-slice lists: the source's depth at extraction.
    int sliceCount() const;
    // The list of one slice, 0 <= slice < sliceCount(); an empty list for
    // any other index. Makes an object for every point of the slice: readers
    // of many slices go through pointCount and forEachPoint instead.
    QList<EdgePoint*>& edgePoints(int slice);
    const QList<EdgePoint*>& edgePoints(int slice) const;

    // Number of points of a slice; 0 outside the slices.
    int pointCount(int slice) const;
    // Calls f(const EdgePoint&) with the values of every point of a slice,
    // in the order of its list, without making objects.
    template <class F>
    void forEachPoint(int slice, F f) const
    {
        m_store.forEach(slice, f);
    }
    // Bytes held by the points and their per-slice containers.
    std::size_t storageBytes() const;

    // The volume object the points come from; null once it was deleted.
    VaroImageObject* source() const;

protected:
    // "edge points in <label of source>".
    static QString labelFor(const ImageObject* source);
    // Replaces all per-slice lists by count empty ones.
    void resetSlices(int count);
    // Empties the list of one slice.
    void clearSlice(int slice);
    // Adds a point to the slice being extracted; it becomes visible in the
    // slice's list at finishSlice. May throw std::bad_alloc. The point is
    // kept compactly when setCandidate described it just before.
    virtual void storePoint(int slice, const EdgePoint& point);
    // Describes the next point given to storePoint by how it was found.
    void setCandidate(const EdgePointStore::Candidate& candidate);
    EdgePointStore& store() { return m_store; }
    const EdgePointStore& store() const { return m_store; }
    // Publishes the points stored for the slice in its list.
    void finishSlice(int slice);
    // Frees the working storage kept between slices.
    virtual void releaseScratch();
    // Writes "Bad Alloc: <what>" on standard output.
    static void reportBadAlloc(const std::bad_alloc& e);

private:
    QPointer<VaroImageObject> m_source;
    // Mutable: the lists of a const extractor are made on first use.
    mutable EdgePointStore m_store;
    EdgePointStore::Candidate m_candidate;
    bool m_hasCandidate = false;
};

// Extraction slice by slice from the 8-bit slice cache of the source: points
// where the gradient magnitude peaks across the edge, located to sub-pixel
// precision by a quadratic fit of the magnitude.
class BasicSliceEdgePointExtractor : public EdgePointExtractor
{
    Q_OBJECT
public:
    explicit BasicSliceEdgePointExtractor(VaroImageObject* source);
    ~BasicSliceEdgePointExtractor() override;

    // The points of the slice at z (the source's slice index) lying within
    // tolerance of (x, y, z) in every coordinate, bounds included; a new list
    // owned by the caller, empty outside the volume.
    QList<EdgePoint*>* edgePointsNear(float x, float y, float z, float tolerance) override;
    // The largest coordinate of all points, at least 0.
    float extentX() const override;
    float extentY() const override;
    float extentZ() const override;

    // One list per slice of the source, each filled by extractSlice, then
    // postProcess. An allocation failure is reported on standard output and
    // leaves the affected slice empty.
    void extract() override;
    virtual void postProcess();
    virtual void extractSlice(int slice);

protected:
    void releaseScratch() override;

private:
    void updateExtents();

    std::vector<std::uint16_t> m_magnitude;  // map of the slice being extracted
    std::vector<unsigned char> m_sliceBytes;  // copy of the slice being extracted

    float m_extent[3] = {0.0f, 0.0f, 0.0f};
    float m_spacingZ = 1.0f;  // of the source at extraction, for queries after it is gone
};

// The extractor the program creates: extracts at construction. The main
// window hands it the selected image object; an object that is not a volume
// gives an extractor without slices.
class ConventionalSliceEdgePointExtractor : public BasicSliceEdgePointExtractor
{
    Q_OBJECT
public:
    explicit ConventionalSliceEdgePointExtractor(ImageObject* source);
    ~ConventionalSliceEdgePointExtractor() override;
};

// An extractor whose post-processing moves every point within its pixel so
// that the distribution of the sub-pixel positions matches the one expected
// for ideal straight edges; reports the distributions before and after on
// standard output. Extracts at construction.
class DistributionCorrectingSliceEdgePointExtractor : public BasicSliceEdgePointExtractor
{
    Q_OBJECT
public:
    explicit DistributionCorrectingSliceEdgePointExtractor(VaroImageObject* source);
    ~DistributionCorrectingSliceEdgePointExtractor() override;

    void postProcess() override;
};

#endif
