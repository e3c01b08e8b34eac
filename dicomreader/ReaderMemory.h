// How a reader's worker keeps the memory it frees: blocks below 32 MiB
// come from its heap rather than a mapping of their own, and its heap is
// not trimmed below 256 MiB. Fresh pages cost a fault each, and the library
// allocates the buffers of every file anew. The program's own process sets
// the same at start-up, and the DICOM benchmark gives them to its whole
// process (the program's side and the library's loops alike).
#ifndef TIVORE_READERMEMORY_H
#define TIVORE_READERMEMORY_H

#include <malloc.h>

namespace dicomreader {

inline void keepFreedMemory() {
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace dicomreader

#endif
