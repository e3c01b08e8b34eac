// DICOM texts in their declared character set (see DicomCharacterSet.h).
#include "files/dicom/DicomCharacterSet.h"

#include "files/dicom/DicomReader.h"

#include <gdcmDictEntry.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmTag.h>
#include <gdcmVR.h>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kEscape = '\x1b';

// ------------------------------------------------------------ the C library's converters

// One converter of the C library from a character set to UTF-8, opened
// once per thread (a converter keeps state and is not to be shared).
class Converter {
 public:
  explicit Converter(const char* from) : cd_(::iconv_open("UTF-8", from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // bytes appended to out as UTF-8, in one call; false (out as it was) when
  // they hold a sequence the set does not define or end inside one.
  bool convert(const char* bytes, size_t size, std::string* out) const {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const size_t before = out->size();
    // UTF-8 takes at most 4 bytes for a character the set writes in one
    // byte or more (GB18030's four-byte ones included).
    out->resize(before + 4 * size + 4);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size;
    char* to = &(*out)[before];
    size_t toLeft = out->size() - before;
    const size_t r = ::iconv(cd_, &in, &inLeft, &to, &toLeft);
    const bool whole = r != static_cast<size_t>(-1) && inLeft == 0 &&
                       ::iconv(cd_, nullptr, nullptr, &to, &toLeft) != static_cast<size_t>(-1);
    out->resize(whole ? out->size() - toLeft : before);
    return whole;
  }

 private:
  iconv_t cd_;
};

// ------------------------------------------------------------ the sets as tables

// A set of one byte a character: the characters of the bytes 0x80 to 0xFF
// (0: a byte the set does not define). Bytes below are ASCII.
struct ByteTable {
  std::array<uint32_t, 128> high{};
};

// A set of two bytes a character in 94 x 94 positions (JIS X 0208,
// JIS X 0212, KS X 1001, GB 2312): the character of row r, cell c
// (both 0 to 93), 0 where the set defines none.
struct PairTable {
  std::array<uint32_t, 94 * 94> at{};
};

// The one character that bytes make in charset by the C library's
// converter, 0 for none (invalid, or more than one character).
uint32_t characterOf(const Converter& c, const char* bytes, size_t size) {
  std::string utf8;
  if (!c.convert(bytes, size, &utf8) || utf8.empty()) return 0;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = u[0] < 0x80 ? 1 : u[0] < 0xE0 ? 2 : u[0] < 0xF0 ? 3 : 4;
  if (n != utf8.size()) return 0;
  uint32_t cp = n == 1 ? u[0] : n == 2 ? u[0] & 0x1F : n == 3 ? u[0] & 0x0F : u[0] & 0x07;
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (u[k] & 0x3F);
  return cp;
}

// The table of a single-byte set, read once from the C library's converter.
ByteTable byteTableOf(const char* charset) {
  ByteTable t;
  const Converter c(charset);
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    t.high[b - 0x80] = characterOf(c, &byte, 1);
  }
  return t;
}

// The table of a 94 x 94 set, read once through the EUC form in which the
// C library knows it (each byte of a position + 0xA0, after prefix).
PairTable pairTableOf(const char* charset, const char* prefix) {
  PairTable t;
  const Converter c(charset);
  std::string bytes(prefix);
  const size_t p = bytes.size();
  bytes.resize(p + 2);
  for (int r = 0; r < 94; ++r)
    for (int k = 0; k < 94; ++k) {
      bytes[p] = static_cast<char>(0xA1 + r);
      bytes[p + 1] = static_cast<char>(0xA1 + k);
      t.at[r * 94 + k] = characterOf(c, bytes.data(), bytes.size());
    }
  return t;
}

// The sets this program decodes: one byte a character, two bytes a
// character in a 94 x 94 table (in G0 as 0x21 to 0x7E, in G1 as 0xA1 to
// 0xFE), Shift_JIS, and the sets a value is read in whole by one call of
// the C library's converter.
enum class Kind { kByte, kPair, kShiftJis, kWhole };

struct CharacterSet {
  Kind kind;
  const char* charset;  // the C library's name
  const char* prefix;   // kPair: the bytes before a position in its EUC form
  int table;            // kByte: its table among the single-byte ones
};

// Tables made at first use, shared by every thread (made once, read only).
const ByteTable& byteTable(const CharacterSet& s);
const PairTable& pairTable(const CharacterSet& s);

// The sets by the escape sequences and terms that name them.
const CharacterSet kLatin1{Kind::kByte, "ISO-8859-1", "", 0};
const CharacterSet kLatin2{Kind::kByte, "ISO-8859-2", "", 1};
const CharacterSet kLatin3{Kind::kByte, "ISO-8859-3", "", 2};
const CharacterSet kLatin4{Kind::kByte, "ISO-8859-4", "", 3};
const CharacterSet kCyrillic{Kind::kByte, "ISO-8859-5", "", 4};
const CharacterSet kArabic{Kind::kByte, "ISO-8859-6", "", 5};
const CharacterSet kGreek{Kind::kByte, "ISO-8859-7", "", 6};
const CharacterSet kHebrew{Kind::kByte, "ISO-8859-8", "", 7};
const CharacterSet kLatin5{Kind::kByte, "ISO-8859-9", "", 8};
const CharacterSet kLatin9{Kind::kByte, "ISO-8859-15", "", 9};
const CharacterSet kThai{Kind::kByte, "TIS-620", "", 10};
const CharacterSet kJisX0208{Kind::kPair, "EUC-JP", "", -1};
const CharacterSet kJisX0212{Kind::kPair, "EUC-JP", "\x8f", -1};
const CharacterSet kKsX1001{Kind::kPair, "EUC-KR", "", -1};
const CharacterSet kGb2312{Kind::kPair, "EUC-CN", "", -1};
const CharacterSet kShiftJis{Kind::kShiftJis, "SHIFT_JIS", "", -1};
const CharacterSet kUtf8{Kind::kWhole, "UTF-8", "", -1};
const CharacterSet kGb18030{Kind::kWhole, "GB18030", "", -1};
const CharacterSet kGbk{Kind::kWhole, "GBK", "", -1};

const ByteTable& byteTable(const CharacterSet& s) {
  static const std::array<ByteTable, 11> all = [] {
    std::array<ByteTable, 11> a;
    for (const CharacterSet* set : {&kLatin1, &kLatin2, &kLatin3, &kLatin4, &kCyrillic, &kArabic,
                                    &kGreek, &kHebrew, &kLatin5, &kLatin9, &kThai})
      a[static_cast<size_t>(set->table)] = byteTableOf(set->charset);
    return a;
  }();
  return all[static_cast<size_t>(s.table)];
}

const PairTable& pairTable(const CharacterSet& s) {
  // Each table made when a value first needs it.
  if (&s == &kJisX0212) {
    static const PairTable t = [&] {
      PairTable j = pairTableOf(s.charset, s.prefix);
      // The C library reads JIS X 0212's tilde (row 2, cell 23) as the
      // full-width one; it is the tilde itself, as JIS X 0212's own table
      // in Unicode and other readers have it.
      j.at[1 * 94 + 22] = 0x7E;
      return j;
    }();
    return t;
  }
  if (&s == &kKsX1001) {
    static const PairTable t = pairTableOf(s.charset, s.prefix);
    return t;
  }
  if (&s == &kGb2312) {
    static const PairTable t = pairTableOf(s.charset, s.prefix);
    return t;
  }
  static const PairTable t = pairTableOf(kJisX0208.charset, kJisX0208.prefix);
  return t;
}

// The set of one defined term of Specific Character Set; null for the
// default repertoire and for terms this program does not know.
const CharacterSet* setOfTerm(const std::string& term) {
  struct Term {
    const char* number;
    const CharacterSet* set;
  };
  // The sets by their registration numbers, named "ISO_IR n" or
  // "ISO 2022 IR n"; JIS X 0208 and 0212 (87, 159) are G0 sets that only
  // an escape sequence calls in.
  static const Term kTerms[] = {
      {"100", &kLatin1}, {"101", &kLatin2}, {"109", &kLatin3},   {"110", &kLatin4},
      {"144", &kCyrillic}, {"127", &kArabic}, {"126", &kGreek}, {"138", &kHebrew},
      {"148", &kLatin5}, {"203", &kLatin9}, {"166", &kThai},     {"13", &kShiftJis},
      {"149", &kKsX1001}, {"58", &kGb2312}, {"192", &kUtf8},
  };
  if (term == "GB18030") return &kGb18030;
  if (term == "GBK") return &kGbk;
  std::string number;
  if (term.compare(0, 7, "ISO_IR ") == 0)
    number = term.substr(7);
  else if (term.compare(0, 12, "ISO 2022 IR ") == 0)
    number = term.substr(12);
  else
    return nullptr;
  for (const Term& t : kTerms)
    if (number == t.number) return t.set;
  return nullptr;
}

std::string trimmedTerm(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> termsOf(const std::string& characterSet) {
  std::vector<std::string> terms;
  size_t start = 0;
  for (;;) {
    const size_t end = characterSet.find('\\', start);
    terms.push_back(trimmedTerm(characterSet.substr(start, end - start)));
    if (end == std::string::npos) return terms;
    start = end + 1;
  }
}

// Whether any of the eight bytes of w has its high bit set or is an escape.
inline bool hasHighOrEscape(uint64_t w) {
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // A byte of w ^ escapes is 0 exactly where w holds an escape.
  const uint64_t x = w ^ (ones * static_cast<unsigned char>(kEscape));
  return ((w & highs) | ((x - ones) & ~x & highs)) != 0;
}

bool isAscii(const std::string& bytes) {
  // Eight bytes at a time (long texts: a protocol of 10,000 characters
  // in every file of a series), the rest one by one.
  const char* p = bytes.data();
  size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (hasHighOrEscape(w)) return false;
  }
  for (; n > 0; ++p, --n)
    if ((*p & 0x80) || *p == kEscape) return false;
  return true;
}

// ------------------------------------------------------------ writing UTF-8

// cp written as UTF-8 at to; the end of what was written.
inline char* putUtf8(char* to, uint32_t cp) {
  if (cp < 0x80) {
    *to++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *to++ = static_cast<char>(0xC0 | (cp >> 6));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *to++ = static_cast<char>(0xE0 | (cp >> 12));
    *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *to++ = static_cast<char>(0xF0 | (cp >> 18));
    *to++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return to;
}

// bytes as Latin-1 (each byte the character of its number) at to.
char* putLatin1(char* to, const char* bytes, size_t size) {
  for (size_t k = 0; k < size; ++k) to = putUtf8(to, static_cast<unsigned char>(bytes[k]));
  return to;
}

std::string latin1(const std::string& bytes) {
  std::string out(2 * bytes.size(), '\0');
  out.resize(static_cast<size_t>(putLatin1(&out[0], bytes.data(), bytes.size()) - out.data()));
  return out;
}

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or
// characters above U+10FFFF, nothing cut off).
bool isUtf8(const std::string& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < n || p[1] < lo || p[1] > hi) return false;
    for (size_t k = 2; k < n; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += n;
  }
  return true;
}

// ------------------------------------------------------------ ISO 2022

// The set an escape sequence calls in, to G0 (ASCII: set null; JIS X 0208,
// 0212) or to G1; known false for a sequence this program does not know.
struct Designation {
  bool known = false;
  bool g0 = false;
  const CharacterSet* set = nullptr;
};

// seq: the bytes after ESC, up to and with the final byte.
Designation designationOf(const char* seq, size_t size) {
  Designation d;
  d.known = true;
  if (size == 2 && seq[0] == '-') {  // a set of 96 characters to G1
    switch (seq[1]) {
      case 'A': d.set = &kLatin1; break;
      case 'B': d.set = &kLatin2; break;
      case 'C': d.set = &kLatin3; break;
      case 'D': d.set = &kLatin4; break;
      case 'L': d.set = &kCyrillic; break;
      case 'G': d.set = &kArabic; break;
      case 'F': d.set = &kGreek; break;
      case 'H': d.set = &kHebrew; break;
      case 'M': d.set = &kLatin5; break;
      case 'b': d.set = &kLatin9; break;
      case 'T': d.set = &kThai; break;
      default: d.known = false;
    }
    return d;
  }
  d.g0 = true;
  if (size == 2 && seq[0] == '(' && (seq[1] == 'B' || seq[1] == 'J')) return d;  // ASCII, JIS X 0201's
  if (size == 2 && seq[0] == '$' && seq[1] == 'B') {
    d.set = &kJisX0208;
    return d;
  }
  if (size == 3 && seq[0] == '$' && seq[1] == '(' && seq[2] == 'D') {
    d.set = &kJisX0212;
    return d;
  }
  d.g0 = false;
  if (size == 2 && seq[0] == ')' && seq[1] == 'I') {
    d.set = &kShiftJis;  // JIS X 0201's katakana, read as Shift_JIS reads them
    return d;
  }
  if (size == 3 && seq[0] == '$' && seq[1] == ')' && (seq[2] == 'C' || seq[2] == 'A')) {
    d.set = seq[2] == 'C' ? &kKsX1001 : &kGb2312;
    return d;
  }
  d.known = false;
  return d;
}

// The bytes of one value, read once from the first to the last: escape
// sequences switch the set of the bytes below 128 (G0) or of those above
// (G1), every other byte or pair of bytes is looked up in the table of its
// set. A run (from the value's start or an escape sequence to the next
// one) holding a byte or pair its set does not define, or ending inside a
// character, is read as Latin-1 instead.
class Iso2022Value {
 public:
  Iso2022Value(const std::string& bytes, const CharacterSet* g1)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {
    setG1(g1);
  }

  std::string decoded() {
    // No byte makes more than 3 bytes of UTF-8 (a katakana or Thai letter
    // of one byte).
    std::string out(3 * static_cast<size_t>(end_ - p_), '\0');
    to_ = &out[0];
    const char* runStart = p_;
    char* runOut = to_;
    while (p_ < end_) {
      if (*p_ == kEscape) {
        designate();
        runStart = p_;
        runOut = to_;
      } else if (!character()) {
        // The run as Latin-1, up to the next escape.
        const char* e =
            static_cast<const char*>(std::memchr(runStart, kEscape, static_cast<size_t>(end_ - runStart)));
        if (!e) e = end_;
        to_ = putLatin1(runOut, runStart, static_cast<size_t>(e - runStart));
        p_ = e;
      }
    }
    out.resize(static_cast<size_t>(to_ - out.data()));
    return out;
  }

 private:
  void setG1(const CharacterSet* s) {
    if (!s) s = &kLatin1;
    g1Bytes_ = s->kind == Kind::kByte ? &byteTable(*s) : nullptr;
    g1Pairs_ = s->kind == Kind::kPair ? &pairTable(*s) : nullptr;
  }

  // ESC, intermediate bytes (0x20 to 0x2F), a final byte; one cut off
  // ends the value.
  void designate() {
    const char* q = p_ + 1;
    while (q < end_ && *q >= 0x20 && *q <= 0x2f) ++q;
    if (q >= end_) {
      p_ = end_;
      return;
    }
    const Designation d = designationOf(p_ + 1, static_cast<size_t>(q - p_));
    if (d.known) {
      if (d.g0)
        g0Pairs_ = d.set ? &pairTable(*d.set) : nullptr;
      else
        setG1(d.set);
    }
    p_ = q + 1;
  }

  // One character at p_, written; false when its set does not define it
  // or the value ends inside it.
  bool character() {
    const unsigned char b = static_cast<unsigned char>(*p_);
    if (b < 0x80) {
      if (g0Pairs_) return pair(*g0Pairs_, 0x21);
      *to_++ = static_cast<char>(b);
      ++p_;
      return true;
    }
    if (g1Bytes_) {
      const uint32_t cp = g1Bytes_->high[b - 0x80];
      if (!cp) return false;
      to_ = putUtf8(to_, cp);
      ++p_;
      return true;
    }
    if (g1Pairs_) return pair(*g1Pairs_, 0xA1);
    return shiftJis();
  }

  // Two bytes, each from first to first + 93, in table.
  bool pair(const PairTable& table, unsigned first) {
    if (end_ - p_ < 2) return false;
    const unsigned r = static_cast<unsigned char>(p_[0]) - first;
    const unsigned c = static_cast<unsigned char>(p_[1]) - first;
    if (r >= 94 || c >= 94) return false;
    const uint32_t cp = table.at[r * 94 + c];
    if (!cp) return false;
    to_ = putUtf8(to_, cp);
    p_ += 2;
    return true;
  }

  // Shift_JIS: a half-width katakana of one byte (0xA1 to 0xDF), or a
  // lead byte (0x81 to 0x9F, 0xE0 to 0xEF) and a trail byte (0x40 to 0xFC
  // but 0x7F) that name a position of JIS X 0208.
  bool shiftJis() {
    const unsigned b = static_cast<unsigned char>(*p_);
    if (b >= 0xA1 && b <= 0xDF) {
      to_ = putUtf8(to_, 0xFF61 + (b - 0xA1));
      ++p_;
      return true;
    }
    if (end_ - p_ < 2 || !((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF))) return false;
    const unsigned t = static_cast<unsigned char>(p_[1]);
    if (t < 0x40 || t > 0xFC || t == 0x7F) return false;
    const unsigned lead = b <= 0x9F ? b - 0x81 : b - 0xC1;  // 0 to 46
    const unsigned cell = t - (t > 0x7F ? 0x41 : 0x40);     // 0 to 187
    const unsigned r = 2 * lead + (cell >= 94 ? 1 : 0), c = cell % 94;
    const uint32_t cp = pairTable(kJisX0208).at[r * 94 + c];
    if (!cp) return false;
    to_ = putUtf8(to_, cp);
    p_ += 2;
    return true;
  }

  const char* p_;
  const char* end_;
  char* to_ = nullptr;
  const ByteTable* g1Bytes_ = nullptr;
  const PairTable* g1Pairs_ = nullptr;
  const PairTable* g0Pairs_ = nullptr;  // null: ASCII
};

// A value of a set read whole (UTF-8, GB18030, GBK) in one call; as
// Latin-1 where it is not valid.
std::string decodedWhole(const std::string& bytes, const CharacterSet& set) {
  if (&set == &kUtf8) return isUtf8(bytes) ? bytes : latin1(bytes);
  thread_local const Converter gb18030(kGb18030.charset), gbk(kGbk.charset);
  std::string out;
  if ((&set == &kGb18030 ? gb18030 : gbk).convert(bytes.data(), bytes.size(), &out)) return out;
  return latin1(bytes);
}

// bytes (not plain ASCII) in UTF-8 as characterSet declares.
std::string decodedUtf8(const std::string& bytes, const std::string& characterSet) {
  const std::vector<std::string> terms = termsOf(characterSet);
  const CharacterSet* first = setOfTerm(terms.front());
  // UTF-8, GB18030 and GBK stand alone: no escape switches away from them.
  if (first && first->kind == Kind::kWhole) return decodedWhole(bytes, *first);
  // The bytes above 128 before any escape: in the first term's set, or,
  // when the first is the default repertoire, in the first single-byte
  // set among the others.
  for (size_t k = 1; !first && terms.front().empty() && k < terms.size(); ++k) {
    const CharacterSet* s = setOfTerm(terms[k]);
    if (s && s->kind == Kind::kByte) first = s;
  }
  return Iso2022Value(bytes, first).decoded();
}

}  // namespace

QString dicomDecodedText(const std::string& bytes, const std::string& characterSet) {
  if (isAscii(bytes)) return QString::fromLatin1(bytes.data(), static_cast<int>(bytes.size()));
  const std::string utf8 = decodedUtf8(bytes, characterSet);
  return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

bool dicomTextUsesCharacterSet(uint32_t tag) {
  const uint16_t group = static_cast<uint16_t>(tag >> 16);
  if (group & 1) return true;
  static const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
  const gdcm::VR vr = dicts.GetDictEntry(gdcm::Tag(group, static_cast<uint16_t>(tag))).GetVR();
  if (vr == gdcm::VR::INVALID) return true;
  return (vr & (gdcm::VR::PN | gdcm::VR::LO | gdcm::VR::SH | gdcm::VR::ST | gdcm::VR::LT |
                gdcm::VR::UT | gdcm::VR::UC)) != 0;
}

std::string dicomTextAsUtf8(uint32_t tag, const std::string& bytes, const std::string& characterSet) {
  if (isAscii(bytes) || !dicomTextUsesCharacterSet(tag)) return bytes;
  return decodedUtf8(bytes, characterSet);
}

bool dicomTextsNeedDecoding(const std::vector<DicomElementText>& elements) {
  for (const DicomElementText& e : elements)
    if (!isAscii(e.value)) return true;
  return false;
}

void decodeDicomElementTexts(std::vector<DicomElementText>& elements) {
  const DicomElementText* declared = nullptr;
  for (const DicomElementText& e : elements) {
    if (e.group == 0x0008 && e.element == 0x0005) {
      declared = &e;
      break;
    }
  }
  const std::string characterSet = declared ? declared->value : std::string();
  for (DicomElementText& e : elements)
    if (!isAscii(e.value))
      e.value = dicomTextAsUtf8((uint32_t(e.group) << 16) | e.element, e.value, characterSet);
}
