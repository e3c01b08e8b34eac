// The requests the reader's worker serves, each answered with one 'R'
// frame (a reply, or a refusal with its reason).
#ifndef TIVORE_READER_HANDLERS_H
#define TIVORE_READER_HANDLERS_H

#include "DicomReaderProtocol.h"
#include "Job.h"
#include "SharedMemory.h"

#include <vector>

namespace dicomreader {

// A file's header: the values of the tags asked for, the pixel type, and
// where its voxels lie when the program may read them itself.
std::vector<char> answerScan(const dicomproto::ScanRequest& request, Job& job);

// A file's elements, its pixel data not decoded.
std::vector<char> answerElements(const dicomproto::ElementsRequest& request, Job& job);

// A file's voxels, decoded into the shared memory.
std::vector<char> answerLoad(const dicomproto::LoadRequest& request, Job& job,
                             SharedMemory& shared);

}  // namespace dicomreader

#endif
