// The protocol of the reader children, in process: every message reads back
// as it was written and refuses a payload cut short or longer; a reader's
// frames are matched to the requests it holds by the ids they name, never
// by their order (a death notice may follow the reply of the request it
// names, and is then dropped), and at a reader's end what it answered is
// taken before the oldest unanswered request is charged with the loss.
#include "files/dicom/DicomReaderPool.h"

#include "DicomReaderProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using dicomproto::Reader;

template <typename M>
std::vector<char> payloadOf(const M& m) {
  const std::vector<char> frame = dicomproto::encode(m);
  return std::vector<char>(frame.begin() + 4, frame.end() - 4);
}

// A message written and read back: equal by its encoding again; every
// shorter payload and a longer one refused.
template <typename M>
::testing::AssertionResult roundTrips(const M& m) {
  const std::vector<char> frame = dicomproto::encode(m);
  uint32_t n = 0;
  if (dicomproto::frameAt(frame.data(), frame.size(), 0, &n) != dicomproto::FrameState::kWhole ||
      n + dicomproto::kFrameOverhead != frame.size())
    return ::testing::AssertionFailure() << "not one whole frame";
  const std::vector<char> payload = payloadOf(m);
  M back;
  if (!dicomproto::decode(payload.data(), payload.size(), &back))
    return ::testing::AssertionFailure() << "not read back";
  if (payloadOf(back) != payload) return ::testing::AssertionFailure() << "read back otherwise";
  for (size_t n = 0; n < payload.size(); ++n) {
    M cut;
    if (dicomproto::decode(payload.data(), n, &cut))
      return ::testing::AssertionFailure() << "read from " << n << " of " << payload.size() << " bytes";
  }
  std::vector<char> longer = payload;
  longer.push_back('x');
  M more;
  if (dicomproto::decode(longer.data(), longer.size(), &more))
    return ::testing::AssertionFailure() << "read with a byte left over";
  return ::testing::AssertionSuccess();
}

std::vector<dicomproto::Element> someElements() {
  dicomproto::Element a;
  a.group = 0x0020;
  a.element = 0x000E;
  a.known = true;
  a.name = "Series Instance UID";
  a.value = "1.2.3";
  dicomproto::Element b;
  b.group = 0x0029;
  b.element = 0x1001;
  b.value = std::string("x\0y", 3);
  return {a, b};
}

// The messages of a reply, written after its header.
struct ReplyBodies {
  static constexpr uint8_t kType = dicomproto::kReply;
  dicomproto::ReplyHeader header;
  dicomproto::ScanReply scan;
  dicomproto::LoadReply load;
  dicomproto::ElementsReply elements;
  dicomproto::Refusal refusal;
  void write(dicomproto::Writer& w) const {
    header.write(w);
    scan.write(w);
    load.write(w);
    elements.write(w);
    refusal.write(w);
  }
  bool read(Reader& r) {
    return header.read(r) && scan.read(r) && load.read(r) && elements.read(r) && refusal.read(r);
  }
};

TEST(DicomReaderProtocol, EveryMessageReadsBackAsWrittenAndNoShorterOrLongerPayload) {
  dicomproto::ScanRequest scan;
  scan.head.id = 0x0102030405060708ull;
  scan.head.path = "/tmp/a b/IM0001.dcm";
  scan.tags = {0x0020000E, 0x7FE00010};
  dicomproto::ElementsRequest elements;
  elements.head.id = 9;
  elements.head.path = "x";
  elements.upToPixelData = true;
  dicomproto::LoadRequest load;
  load.head.id = 10;
  load.head.path = "y";
  load.columns = 512;
  load.bits = 16;
  load.wantElements = true;
  load.firstFrameOnly = true;
  load.offset = uint64_t(3) << 33;
  load.capacity = uint64_t(1) << 34;
  EXPECT_TRUE(roundTrips(scan));
  EXPECT_TRUE(roundTrips(elements));
  EXPECT_TRUE(roundTrips(load));
  EXPECT_TRUE(roundTrips(dicomproto::Greeting()));
  dicomproto::Progress progress;
  progress.id = 11;
  progress.done = 5;
  progress.total = 7;
  EXPECT_TRUE(roundTrips(progress));
  dicomproto::DeathNotice died;
  died.id = 12;
  died.signal = 6;
  died.seriesUid = "1.2.840.5";
  EXPECT_TRUE(roundTrips(died));
  dicomproto::UsageReport usage;
  usage.peakKb = 1;
  usage.readCalls = 2;
  usage.bytesRead = 3;
  usage.bytesInflated = 4;
  EXPECT_TRUE(roundTrips(usage));

  ReplyBodies bodies;
  bodies.header.id = 13;
  bodies.header.ok = true;
  bodies.scan.scalarType = "UINT16";
  bodies.scan.values.resize(2);
  bodies.scan.values[0].present = true;
  bodies.scan.values[0].text = "1.2.3";
  bodies.scan.stored.at = 1234;
  bodies.scan.stored.columns = 3;
  bodies.scan.stored.ctimeNanoseconds = 99;
  bodies.scan.stored.scalar = "INT16";
  bodies.scan.elements = someElements();
  bodies.load.columns = 3;
  bodies.load.rows = 4;
  bodies.load.frames = 1;
  bodies.load.bits = 16;
  bodies.load.samples = 1;
  bodies.load.scalar = "UINT16";
  bodies.load.byteCount = 24;
  bodies.load.elements = someElements();
  bodies.elements.elements = someElements();
  bodies.refusal.message = "cannot be read";
  bodies.refusal.seriesUid = "1.2";
  bodies.refusal.code = 3;
  bodies.refusal.args = {"a", ""};
  EXPECT_TRUE(roundTrips(bodies));
  // A file's worth of elements, of texts short and long, empty and with
  // NULs: the frame grows many times as they are written.
  bodies.scan.elements.clear();
  for (int k = 0; k < 120; ++k) {
    dicomproto::Element e;
    e.group = static_cast<uint16_t>(0x0008 + k / 40);
    e.element = static_cast<uint16_t>(k);
    e.known = k % 3 != 0;
    e.name = std::string(static_cast<size_t>(k % 37), static_cast<char>('a' + k % 26));
    e.value = std::string(static_cast<size_t>((k * 7) % 61), '\0');
    e.value += std::to_string(k);
    bodies.scan.elements.push_back(e);
  }
  EXPECT_TRUE(roundTrips(bodies));
  // A scan reply without stored voxels carries no elements.
  bodies.scan.stored = dicomproto::StoredVoxels();
  bodies.scan.elements.clear();
  EXPECT_TRUE(roundTrips(bodies));
}

// ------------------------------------------------------------ replies by id

void appendTo(std::vector<char>& buffer, const std::vector<char>& frame) {
  buffer.insert(buffer.end(), frame.begin(), frame.end());
}

std::vector<char> greeting() { return dicomproto::encode(dicomproto::Greeting()); }

std::vector<char> reply(uint64_t id, const std::string& scalar) {
  dicomproto::LoadReply r;
  r.scalar = scalar;
  return dicomproto::encodeReply(id, true, r);
}

std::vector<char> death(uint64_t id, int signal, const std::string& uid) {
  dicomproto::DeathNotice d;
  d.id = id;
  d.signal = signal;
  d.seriesUid = uid;
  return dicomproto::encode(d);
}

// What a stream handed on: "job:scalar" for replies, "job!signal:uid" for
// death notices.
struct Heard {
  std::vector<std::string> events;
  dicomread::ReplyStream::Report report() {
    return [this](size_t job, const dicomread::Outcome& o) {
      dicomproto::Reader r(o.data, o.size);
      dicomproto::LoadReply body;
      events.push_back(std::to_string(job) + ":" + (o.ok && body.read(r) ? body.scalar : "?"));
    };
  }
  dicomread::ReplyStream::Died died() {
    return [this](size_t job, int signal, const std::string& uid) {
      events.push_back(std::to_string(job) + "!" + std::to_string(signal) + ":" + uid);
    };
  }
};

// Requests 101, 102, 103 for jobs 0, 1, 2: the reader answers the last
// first, the worker dies on the first (its death notice naming it and the
// Series UID its checks read), then the middle one is answered: each job
// gets its own answer, whatever their order. Frames come in pieces.
TEST(DicomReaderProtocol, RepliesAreMatchedToRequestsByTheirIds) {
  dicomread::Child child;
  dicomread::ReplyStream stream;
  for (uint64_t id : {101, 102, 103}) stream.sent(id, {static_cast<size_t>(id - 101), 0, 0, 0});
  std::vector<char> all;
  appendTo(all, greeting());
  appendTo(all, reply(103, "third"));
  appendTo(all, death(101, 9, "1.2.3"));
  dicomproto::Progress p;
  p.id = 102;
  appendTo(all, dicomproto::encode(p));
  appendTo(all, reply(102, "second"));
  Heard heard;
  for (size_t at = 0; at < all.size(); at += 7) {
    child.buffer.insert(child.buffer.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 7)));
    ASSERT_TRUE(stream.take(child, heard.report(), heard.died())) << "at byte " << at;
  }
  EXPECT_EQ((std::vector<std::string>{"2:third", "0!9:1.2.3", "1:second"}), heard.events);
  EXPECT_TRUE(stream.empty());
  EXPECT_TRUE(child.buffer.empty());
}

// What garbles a reader's stream: a first frame that is no greeting of this
// protocol, an answer to a request it does not hold (one answered already,
// or never sent), a second greeting, a frame cut short and followed by
// other bytes. The frames before it are taken.
TEST(DicomReaderProtocol, AStreamIsGarbledByAnythingButAnswersToHeldRequests) {
  dicomproto::Greeting old;
  old.version = dicomproto::kVersion - 1;
  std::vector<char> cut = reply(1, "cut");
  cut.resize(cut.size() / 2);
  struct Case {
    const char* label;
    std::vector<std::vector<char>> frames;
    std::vector<std::string> heard;
  } cases[] = {
      {"no greeting", {reply(1, "a")}, {}},
      {"another version", {dicomproto::encode(old), reply(1, "a")}, {}},
      {"a reply to a request not held", {greeting(), reply(1, "a"), reply(7, "b")}, {"0:a"}},
      {"a request answered twice", {greeting(), reply(1, "a"), reply(1, "a")}, {"0:a"}},
      {"a death notice for a request not held", {greeting(), death(5, 9, "")}, {}},
      {"a death notice for a request answered before the last reply",
       {greeting(), reply(1, "a"), reply(2, "b"), death(1, 9, "")},
       {"0:a", "1:b"}},
      {"a second death notice for the request just answered",
       {greeting(), reply(1, "a"), death(1, 9, ""), death(1, 9, "")},
       {"0:a"}},
      {"a second greeting", {greeting(), greeting(), reply(1, "a")}, {}},
      {"a frame cut short, then others", {greeting(), cut, reply(1, "a"), reply(1, "a")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dicomread::Child child;
    dicomread::ReplyStream stream;
    stream.sent(1, {0, 0, 0, 0});
    stream.sent(2, {1, 0, 0, 0});
    for (const auto& f : c.frames) appendTo(child.buffer, f);
    Heard heard;
    EXPECT_FALSE(stream.take(child, heard.report(), heard.died()));
    EXPECT_EQ(c.heard, heard.events);
  }
}

// A worker killed after its answer was written whole and before it could
// record that: its supervisor's death notice names the request the reply
// right before it answered. Nothing was lost: the notice is dropped, the
// job keeps its answer, and the stream goes on.
TEST(DicomReaderProtocol, ADeathNoticeForTheRequestJustAnsweredIsDropped) {
  dicomread::Child child;
  dicomread::ReplyStream stream;
  stream.sent(1, {0, 0, 0, 0});
  stream.sent(2, {1, 0, 0, 0});
  appendTo(child.buffer, greeting());
  appendTo(child.buffer, reply(1, "a"));
  appendTo(child.buffer, death(1, 9, "1.2.3"));
  appendTo(child.buffer, reply(2, "b"));
  Heard heard;
  EXPECT_TRUE(stream.take(child, heard.report(), heard.died()));
  EXPECT_EQ((std::vector<std::string>{"0:a", "1:b"}), heard.events);
  EXPECT_TRUE(stream.empty());
}

// A reader that answered requests 1 and 2 and then ended while it held 3
// and 4: its answers are taken, then 3 (the oldest left) is the one charged
// and 4 goes back unanswered; no request is held after.
TEST(DicomReaderProtocol, AtAReadersEndItsAnswersAreTakenBeforeTheOldestLeftIsCharged) {
  dicomread::Child child;
  dicomread::ReplyStream stream;
  for (uint64_t id : {1, 2, 3, 4}) stream.sent(id, {static_cast<size_t>(id) * 10, 0, 0, 0});
  appendTo(child.buffer, greeting());
  appendTo(child.buffer, reply(1, "a"));
  appendTo(child.buffer, reply(2, "b"));
  std::vector<char> cut = reply(3, "c");
  cut.resize(cut.size() - 3);  // killed while it wrote
  appendTo(child.buffer, cut);
  Heard heard;
  bool garbled = true;
  const std::vector<dicomread::ReplyStream::InFlight> left =
      stream.end(child, heard.report(), heard.died(), &garbled);
  EXPECT_FALSE(garbled);
  EXPECT_EQ((std::vector<std::string>{"10:a", "20:b"}), heard.events);
  ASSERT_EQ(2u, left.size());
  EXPECT_EQ(30u, left[0].job);
  EXPECT_EQ(40u, left[1].job);
  EXPECT_TRUE(stream.empty());
}

}  // namespace
