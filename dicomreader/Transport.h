// How the reader child's processes pass bytes and frames (the frame format:
// DicomReaderProtocol.h): whole writes on descriptors, and frames
// taken from a stream as they arrive.
#ifndef TIVORE_READER_TRANSPORT_H
#define TIVORE_READER_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dicomreader {

// Writes all n bytes; false on an error (a peer gone: the reader ignores
// SIGPIPE, see ignoreBrokenPipes).
bool writeAll(int fd, const char* data, size_t n);
// A peer gone makes a write fail rather than end the process.
void ignoreBrokenPipes();

// The frame of a payload (type byte first).
std::vector<char> frameOf(const std::vector<char>& payload);

enum class FrameRead { kFrame, kEnd, kBad };

// The bytes of a stream as they come, cut into frames.
class FrameBuffer {
 public:
  // Reads what the non-blocking fd holds now; false at its end (or on an
  // error).
  bool fill(int fd);
  // The next frame of the blocking fd, read as needed (one read may bring
  // several): kEnd when the stream ends before a frame begins, kBad when it
  // ends inside one or the frame is malformed.
  FrameRead nextFrom(int fd, std::vector<char>* payload);
  // The next whole frame's payload into *payload (kFrame), none yet
  // (kEnd), or a malformed one (kBad: the stream cannot be trusted).
  FrameRead next(std::vector<char>* payload);

 private:
  std::vector<char> bytes_;
  size_t pos_ = 0;
};

}  // namespace dicomreader

#endif
