// The edge points of an extractor as tab-separated text, one line per point,
// for examination outside the program.
#ifndef TIVORE_EDGEPOINTLISTER_H
#define TIVORE_EDGEPOINTLISTER_H

#include "files/ImageObjectSerializers.h"

// Writes "#" and the extractor's label, the header line
// "x\ty\tz\txS\tyS\tzS\ttheta\tt", then every point of slice 0, 1, ... in the
// order of its slice's list. Numbers in the "C" locale with six significant
// digits.
class EdgePointLister : public StreamImageObjectSerializer
{
public:
    EdgePointLister();
    // Edge-point sets.
    bool canSerialize(ImageObject* object) override;
    // False without writing unless the object is a slice edge-point extractor
    // and the stream is good; otherwise writes the table, flushes, and
    // returns whether the stream is still good.
    bool serialize(ImageObject* object, std::ostream& out) override;
};

#endif
