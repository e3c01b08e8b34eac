/*
 * Wraps payloads into frames, writes bytes out in full, and cuts incoming bytes back into frames.
 * A FrameBuffer appends what it reads and takes frames at a moving offset, dropping the taken ones
 * only when no whole frame is left. On a non-blocking descriptor the caller drains it with fill,
 * then calls next until kEnd; nextFrom does both on a blocking one.
 */
#include "Transport.h"

#include "DicomReaderProtocol.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dicomreader {

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

std::vector<char> frameOf(const std::vector<char>& payload) {
  // The trailer repeats the length, XORed with a constant; for a 5-byte payload it goes at offset
  // 9.
  const uint32_t n = static_cast<uint32_t>(payload.size());
  const uint32_t trailer = n ^ dicomproto::kTrailer;
  std::vector<char> frame(dicomproto::kFrameOverhead + payload.size());
  std::memcpy(frame.data(), &n, 4);
  std::memcpy(frame.data() + 4, payload.data(), payload.size());
  std::memcpy(frame.data() + 4 + payload.size(), &trailer, 4);
  return frame;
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
    // Only "nothing more for now" keeps the stream open; a read of 0 bytes is its end.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

FrameRead FrameBuffer::nextFrom(int fd, std::vector<char>* payload) {
  for (;;) {
    const FrameRead got = next(payload);
    if (got != FrameRead::kEnd) return got;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // next has just dropped the taken frames, so bytes still here begin a frame that was cut off.
    if (n <= 0) return bytes_.empty() ? FrameRead::kEnd : FrameRead::kBad;
    bytes_.insert(bytes_.end(), buf, buf + n);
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
