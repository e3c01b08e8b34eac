// Sliced contours on disk: the chunked binary format (SlicSerializer,
// SlicUnserializer) and the tab-separated contour table (TextSlicSerializer).
//
// The chunked format is one tree of tagged chunks, every number little-endian.
// A chunk starts with a 24-byte header: the tag (four ASCII letters, each as a
// UTF-16LE code unit), a 64-bit id and the 64-bit length of the whole chunk
// (header, payload and nested chunks).
//
//   SLIC  the object: NAME, every FRAG, then every CONT
//   NAME  a text as UTF-16LE code units, no terminator (id 0)
//   FRAG  a fragment: NAME, then one SEGM per segment; its id is unique in
//         the file and is what a contour refers to
//   SEGM  a segment: NAME ("some graphics object"), then one POIN per point
//   POIN  x, y, z as doubles (id "NOID", length 48)
//   CONT  a contour: NAME, then one FRRF per fragment reference
//   FRRF  the id of a FRAG read before it (id 0, length 32)
//
// Reading is tolerant where the format allows: chunks of unknown tags are
// skipped at every level, an FRRF that names no FRAG read so far is ignored,
// and bytes after the SLIC chunk are not read. Points go through appendPoint,
// so a segment comes back as tracing would have built it from those points.
//
// Reading survives damage inside the file and keeps what is intact:
//  - a FRAG, SEGM or CONT whose level fails is dropped, and its parent goes on
//    with its next chunk; a level fails when the file ends inside it or when
//    fewer bytes than a header are left in it;
//  - bytes where a chunk should start but none does (a tag that is not four
//    ASCII letters, a length below 24 or beyond what the parent has left) are
//    passed over to the next chunk that the level holds (FRAG or CONT in SLIC,
//    SEGM in FRAG, POIN in SEGM, FRRF in CONT), or to the parent's end;
//  - a point of another length than 48, cut short, not finite or with a slice
//    position beyond the float range is left out; so are a reference shorter
//    than 32 bytes or cut short, and a label that is cut short or has an odd
//    number of bytes;
//  - the object keeps whatever was read, also when the file ends early, and
//    records what was dropped (SlicedContoursObject::readDamage).
// A file whose first chunk is not a SLIC chunk, or a damaged file that yields
// no fragment and no contour, is refused (null, with the reason and its
// offset). Nothing is allocated for a size before it has been checked against
// the bytes available, and nothing is read beyond the file.
#ifndef TIVORE_SLICSERIALIZERS_H
#define TIVORE_SLICSERIALIZERS_H

#include "files/ImageObjectSerializers.h"

#include <cstddef>

class SlicedContoursObject;
struct SlicedContoursReadDamage;

// Writes the chunked contour format.
class SlicSerializer : public StreamImageObjectSerializer
{
public:
    SlicSerializer();
    // Sliced contours objects.
    bool canSerialize(ImageObject* object) override;
    // False without writing for another object or a failed stream; otherwise
    // writes the SLIC chunk, flushes, and returns whether the stream is still
    // good.
    bool serialize(ImageObject* object, std::ostream& out) override;
};

// Reads the chunked contour format.
class SlicUnserializer : public StreamImageObjectUnserializer
{
public:
    SlicUnserializer();
    // The first eight bytes spell SLIC in UTF-16LE.
    bool canUnserialize(const char* header) override;
    using StreamImageObjectUnserializer::unserialize;
    // prefix: bytes already taken off the stream, read before it. A new
    // object without Qt parent, or null (with a line on standard error). An
    // object read from a damaged file comes with one line on standard error
    // saying what was dropped.
    ImageObject* unserialize(std::istream& in, const char* prefix, int prefixLength) override;

    // What was dropped, as one line of plain English for logs.
    static QString describeDamage(const SlicedContoursReadDamage& damage);

    // The reader over a plain byte buffer (for fuzzing and tools). Null for a
    // refused file; error (when given) receives the reason with its offset.
    static SlicedContoursObject* readBuffer(const char* data, std::size_t size,
                                            QString* error = nullptr);
    // The reader over a stream and a prefix, without the line on standard
    // error.
    static SlicedContoursObject* read(std::istream& in, const char* prefix,
                                      qint64 prefixLength, QString* error = nullptr);
};

// Writes the contours as tab-separated text: the label, then per slice
// position (in the order first met) a header line "z" + the fragment labels
// and one row per point index, two columns (x, y) per fragment. Numbers in the
// "C" locale with six significant digits.
class TextSlicSerializer : public StreamImageObjectSerializer
{
public:
    TextSlicSerializer();
    bool canSerialize(ImageObject* object) override;
    // False without writing for another object or a failed stream; otherwise
    // writes the table, flushes, and returns whether the stream is still good.
    bool serialize(ImageObject* object, std::ostream& out) override;
};

#endif
