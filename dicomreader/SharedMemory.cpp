/*
 * Maps page-aligned windows of the shared descriptor and keeps the last few for reuse, least
 * recently used first. A pointer from window() ends when its window is unmapped, by a later call
 * or the destructor.
 */
#include "SharedMemory.h"

#include "DicomReaderProtocol.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dicomreader {

namespace {
constexpr size_t kKeptWindows = 4;
}

SharedMemory::~SharedMemory() {
  for (const Window& w : windows_) ::munmap(w.data, static_cast<size_t>(w.size));
}

uint64_t SharedMemory::size() const {
  struct stat st;
  if (::fstat(dicomproto::kSharedMemoryFd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

char* SharedMemory::window(uint64_t offset, uint64_t bytes) {
  // Checked against the current size first, as touching mapped pages beyond a file's end raises
  // SIGBUS.
  const uint64_t total = size();
  if (bytes == 0 || offset > total || bytes > total - offset) return nullptr;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // mmap needs a page-aligned offset: with 4096-byte pages, 100 bytes at 5000 map 4096 to 8192,
  // and the caller gets data + 904.
  const uint64_t at = offset / page * page;
  const uint64_t end = (offset + bytes + page - 1) / page * page;
  for (size_t k = 0; k < windows_.size(); ++k) {
    const Window w = windows_[k];
    if (w.at == at && w.size >= end - at) {
      windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(k));
      windows_.push_back(w);
      return w.data + (offset - at);
    }
  }
  if (end - at > SIZE_MAX) return nullptr;
  void* p = ::mmap(nullptr, static_cast<size_t>(end - at), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_POPULATE, dicomproto::kSharedMemoryFd, static_cast<off_t>(at));
  if (p == MAP_FAILED) return nullptr;
  // Evicts only after the new mapping succeeded, so a failure costs no kept window.
  if (windows_.size() >= kKeptWindows) {
    ::munmap(windows_.front().data, static_cast<size_t>(windows_.front().size));
    windows_.erase(windows_.begin());
  }
  windows_.push_back({at, end - at, static_cast<char*>(p)});
  return static_cast<char*>(p) + (offset - at);
}

}  // namespace dicomreader
