#include "Transport.h"

#include "DicomReaderProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dicomreader {

bool readExact(int fd, void* out, size_t n) {
  char* p = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::vector<char> frameOf(const std::vector<char>& payload) {
  const uint32_t n = static_cast<uint32_t>(payload.size());
  const uint32_t trailer = n ^ dicomproto::kTrailer;
  std::vector<char> frame(dicomproto::kFrameOverhead + payload.size());
  std::memcpy(frame.data(), &n, 4);
  std::memcpy(frame.data() + 4, payload.data(), payload.size());
  std::memcpy(frame.data() + 4 + payload.size(), &trailer, 4);
  return frame;
}

FrameRead readFrame(int fd, std::vector<char>* payload) {
  uint32_t n = 0;
  char first = 0;
  // The first byte alone tells the stream's end from a frame cut short.
  if (!readExact(fd, &first, 1)) return FrameRead::kEnd;
  reinterpret_cast<char*>(&n)[0] = first;
  if (!readExact(fd, reinterpret_cast<char*>(&n) + 1, 3)) return FrameRead::kBad;
  if (n == 0 || n > dicomproto::kMaxFrame) return FrameRead::kBad;
  payload->resize(static_cast<size_t>(n) + 4);
  if (!readExact(fd, payload->data(), payload->size()) ||
      !dicomproto::trailerFits(payload->data(), n))
    return FrameRead::kBad;
  payload->resize(n);
  return FrameRead::kFrame;
}

bool FrameBuffer::fill(int fd) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes_.insert(bytes_.end(), buf, buf + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

FrameRead FrameBuffer::next(std::vector<char>* payload) {
  uint32_t n = 0;
  switch (dicomproto::frameAt(bytes_.data(), bytes_.size(), pos_, &n)) {
    case dicomproto::FrameState::kIncomplete:
      // Taken frames are dropped once nothing whole is left.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ = 0;
      return FrameRead::kEnd;
    case dicomproto::FrameState::kBad:
      return FrameRead::kBad;
    case dicomproto::FrameState::kWhole:
      break;
  }
  const char* p = bytes_.data() + pos_ + 4;
  payload->assign(p, p + n);
  pos_ += dicomproto::kFrameOverhead + n;
  return FrameRead::kFrame;
}

}  // namespace dicomreader
