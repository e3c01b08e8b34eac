// The shared memory the program gave the reader (descriptor
// dicomproto::kSharedMemoryFd): sized and sealed by the program, never
// resized here; the worker maps only the part a load may write.
#ifndef TIVORE_READER_SHAREDMEMORY_H
#define TIVORE_READER_SHAREDMEMORY_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dicomreader {

class SharedMemory {
 public:
  ~SharedMemory();
  // The file's size (0 when it cannot be read).
  uint64_t size() const;
  // Bytes [offset, offset + bytes) of the file mapped writable, their pages
  // made; null when they lie beyond the file or cannot be mapped. A few
  // windows stay mapped for the next requests: making their pages again for
  // every file would cost more than decoding it.
  char* window(uint64_t offset, uint64_t bytes);

 private:
  struct Window {
    uint64_t at, size;
    char* data;
  };
  std::vector<Window> windows_;  // the most recently used last
};

}  // namespace dicomreader

#endif
