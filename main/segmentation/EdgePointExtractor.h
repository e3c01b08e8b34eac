// Image objects that compute and hold the edge points of every axial slice of
// a volume. Extraction runs once, when an extractor is constructed; the
// points are then queried by position (tracing in the slice view snaps to
// them) or read slice by slice (the edge-point export).
//
// The points of a slice are kept in one contiguous block owned by the
// extractor; the per-slice lists hold pointers into that block. Callers never
// delete points they get from an extractor, and hold them only while the
// extractor lives.
#ifndef TIVORE_EDGEPOINTEXTRACTOR_H
#define TIVORE_EDGEPOINTEXTRACTOR_H

#include "segmentation/EdgePoint.h"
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
    // any other index.
    QList<EdgePoint*>& edgePoints(int slice);
    const QList<EdgePoint*>& edgePoints(int slice) const;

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
    // slice's list at finishSlice. May throw std::bad_alloc.
    virtual void storePoint(int slice, const EdgePoint& point);
    // Publishes the points stored for the slice in its list.
    void finishSlice(int slice);
    // Frees the working storage kept between slices.
    virtual void releaseScratch();
    // Writes "Bad Alloc: <what>" on standard output.
    static void reportBadAlloc(const std::bad_alloc& e);

private:
    struct SliceStore {
        std::vector<EdgePoint> points;  // storage; never grows once published
        QList<EdgePoint*> list;         // pointers into points
    };

    QPointer<VaroImageObject> m_source;
    std::vector<SliceStore> m_slices;
    std::vector<EdgePoint> m_pending;  // points of the slice being extracted
    QList<EdgePoint*> m_outside;       // answer for indices outside the slices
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
