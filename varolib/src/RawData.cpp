// Reading a large block from a file in parts on several threads.
#include <Common/RawData.h>

#include <Common/ImageBase.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace VARO {
namespace rawdata {

unsigned fileReadWorkers(uint64_t bytes)
{
    // A thread pays for itself from a few parts on.
    const uint64_t parts = bytes / kFilePartBytes;
    const uint64_t wanted = std::max<uint64_t>(1, parts / 2);
    return unsigned(std::min<uint64_t>({wanted, VARO::usableProcessors(), 8}));
}

namespace {

// The whole of [offset, offset + bytes) into data; false on an error or the
// end of the file.
bool readFully(int fd, uint64_t offset, unsigned char* data, size_t bytes)
{
    while (bytes > 0) {
        const size_t ask = std::min<size_t>(bytes, size_t(1) << 30);
        const ssize_t got = ::pread(fd, data, ask, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        offset += uint64_t(got);
        bytes -= size_t(got);
    }
    return true;
}

} // namespace

bool readFileBlock(int fd, uint64_t offset, void* data, uint64_t bytes, unsigned workers,
                   const PartArrived& arrived)
{
    if (bytes == 0)
        return true;
    if (!data || fd < 0)
        return false;
    unsigned char* first = static_cast<unsigned char*>(data);
    const uint64_t parts = (bytes + kFilePartBytes - 1) / kFilePartBytes;
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&](unsigned worker) {
        for (uint64_t k = next.fetch_add(1); k < parts && !failed.load(std::memory_order_relaxed);
             k = next.fetch_add(1)) {
            const uint64_t start = k * kFilePartBytes;
            const size_t length = size_t(std::min<uint64_t>(kFilePartBytes, bytes - start));
            if (!readFully(fd, offset + start, first + start, length)) {
                failed = true;
                return;
            }
            if (arrived)
                arrived(first + start, length, worker);
        }
    };
    const unsigned threads = unsigned(std::max<uint64_t>(1, std::min<uint64_t>(workers, parts)));
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;  // fewer helpers: the others share the parts
        }
    }
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
    return !failed;
}

} // namespace rawdata
} // namespace VARO
