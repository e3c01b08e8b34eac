// DICOM texts in their declared character set (see DicomCharacterSet.h).
#include "files/dicom/DicomCharacterSet.h"

#include "files/dicom/DicomReader.h"

#include <QByteArray>
#include <QTextCodec>

#include <gdcmDictEntry.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmTag.h>
#include <gdcmVR.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr char kEscape = '\x1b';

// The codec of one defined term of Specific Character Set; null for the
// default repertoire and for terms this program does not know.
QTextCodec* codecOfTerm(const std::string& term)
{
    struct Term {
        const char* term;
        const char* codec;
    };
    // The sets by their registration numbers, named "ISO_IR n" or
    // "ISO 2022 IR n".
    static const Term kTerms[] = {
        {"100", "ISO-8859-1"},  {"101", "ISO-8859-2"}, {"109", "ISO-8859-3"},
        {"110", "ISO-8859-4"},  {"144", "ISO-8859-5"}, {"127", "ISO-8859-6"},
        {"126", "ISO-8859-7"},  {"138", "ISO-8859-8"}, {"148", "ISO-8859-9"},
        {"203", "ISO-8859-15"}, {"166", "TIS-620"},    {"13", "Shift_JIS"},
        {"149", "EUC-KR"},      {"58", "GBK"},         {"87", "ISO-2022-JP"},
        {"159", "ISO-2022-JP"}, {"192", "UTF-8"},
    };
    if (term == "GB18030" || term == "GBK")
        return QTextCodec::codecForName(term.c_str());
    std::string number;
    if (term.compare(0, 7, "ISO_IR ") == 0)
        number = term.substr(7);
    else if (term.compare(0, 12, "ISO 2022 IR ") == 0)
        number = term.substr(12);
    else
        return nullptr;
    for (const Term& t : kTerms)
        if (number == t.term)
            return QTextCodec::codecForName(t.codec);
    return nullptr;
}

// Whether a term names a set that is read whole, without ISO 2022
// switching: UTF-8 and the Chinese sets whose second bytes may be ASCII.
bool readsWhole(const std::string& term)
{
    return term == "ISO_IR 192" || term == "GB18030" || term == "GBK";
}

std::string trimmedTerm(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0'))
        --e;
    return s.substr(b, e - b);
}

std::vector<std::string> termsOf(const std::string& characterSet)
{
    std::vector<std::string> terms;
    size_t start = 0;
    for (;;) {
        const size_t end = characterSet.find('\\', start);
        terms.push_back(trimmedTerm(characterSet.substr(start, end - start)));
        if (end == std::string::npos)
            return terms;
        start = end + 1;
    }
}

// Whether any of the eight bytes of w has its high bit set or is an escape.
inline bool hasHighOrEscape(uint64_t w)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // A byte of w ^ escapes is 0 exactly where w holds an escape.
    const uint64_t x = w ^ (ones * static_cast<unsigned char>(kEscape));
    return ((w & highs) | ((x - ones) & ~x & highs)) != 0;
}

bool isAscii(const std::string& bytes)
{
    // Eight bytes at a time (long texts: a protocol of 10,000 characters
    // in every file of a series), the rest one by one.
    const char* p = bytes.data();
    size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (hasHighOrEscape(w))
            return false;
    }
    for (; n > 0; ++p, --n)
        if ((*p & 0x80) || *p == kEscape)
            return false;
    return true;
}

// bytes by codec; Latin-1 without one, or where the codec finds them
// invalid (a value that is not what its file declares).
QString decodeBy(QTextCodec* codec, const char* bytes, int size)
{
    if (codec) {
        QTextCodec::ConverterState state;
        const QString text = codec->toUnicode(bytes, size, &state);
        if (state.invalidChars == 0 && state.remainingChars == 0)
            return text;
    }
    return QString::fromLatin1(bytes, size);
}

// The codec an ISO 2022 escape sequence designates; *multiByteG0: it
// designates a 7-bit set of two bytes a character (JIS X 0208, 0212),
// decoded with the escape itself.
QTextCodec* codecOfEscape(const std::string& seq, bool* multiByteG0, bool* known)
{
    struct Escape {
        const char* seq;  // the bytes after ESC
        const char* codec;
        bool multiByteG0;
    };
    static const Escape kEscapes[] = {
        {"(B", nullptr, false},           {"(J", nullptr, false},
        {")I", "Shift_JIS", false},       {"-A", "ISO-8859-1", false},
        {"-B", "ISO-8859-2", false},      {"-C", "ISO-8859-3", false},
        {"-D", "ISO-8859-4", false},      {"-L", "ISO-8859-5", false},
        {"-G", "ISO-8859-6", false},      {"-F", "ISO-8859-7", false},
        {"-H", "ISO-8859-8", false},      {"-M", "ISO-8859-9", false},
        {"-b", "ISO-8859-15", false},     {"-T", "TIS-620", false},
        {"$B", "ISO-2022-JP", true},      {"$(D", "ISO-2022-JP", true},
        {"$)C", "EUC-KR", false},         {"$)A", "GBK", false},
    };
    for (const Escape& e : kEscapes) {
        if (seq == e.seq) {
            *multiByteG0 = e.multiByteG0;
            *known = true;
            return e.codec ? QTextCodec::codecForName(e.codec) : nullptr;
        }
    }
    *known = false;
    return nullptr;
}

// A value of ISO 2022 sets: escapes switch the set of the bytes below 128
// (G0) or of those above (G1). g1: the set of the bytes above 128 before any
// escape.
QString decodeIso2022(const std::string& bytes, QTextCodec* g1)
{
    QString out;
    bool g0MultiByte = false;
    std::string g0Escape;  // the escape of a multi-byte G0 set
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == kEscape) {
            // ESC, intermediate bytes (0x20 to 0x2F), a final byte.
            size_t j = i + 1;
            while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2f)
                ++j;
            if (j >= bytes.size()) {
                i = bytes.size();
                break;
            }
            const std::string seq = bytes.substr(i + 1, j - i);
            bool multi = false, known = false;
            QTextCodec* codec = codecOfEscape(seq, &multi, &known);
            if (known) {
                if (multi) {
                    g0MultiByte = true;
                    g0Escape = bytes.substr(i, j + 1 - i);
                } else if (seq[0] == '(') {
                    g0MultiByte = false;
                } else {
                    g1 = codec;
                }
            }
            i = j + 1;
            continue;
        }
        // A run up to the next escape, or up to a change between the bytes
        // below and above 128 where G0 is single-byte.
        size_t j = i;
        const bool high = (bytes[i] & 0x80) != 0;
        while (j < bytes.size() && bytes[j] != kEscape &&
               (g0MultiByte || ((bytes[j] & 0x80) != 0) == high))
            ++j;
        const std::string run = bytes.substr(i, j - i);
        if (g0MultiByte) {
            const std::string framed = g0Escape + run + "\x1b(B";
            out += decodeBy(QTextCodec::codecForName("ISO-2022-JP"), framed.data(),
                            static_cast<int>(framed.size()));
        } else if (high) {
            out += decodeBy(g1, run.data(), static_cast<int>(run.size()));
        } else {
            out += QString::fromLatin1(run.data(), static_cast<int>(run.size()));
        }
        i = j;
    }
    return out;
}

} // namespace

QString dicomDecodedText(const std::string& bytes, const std::string& characterSet)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), static_cast<int>(bytes.size()));
    const std::vector<std::string> terms = termsOf(characterSet);
    const std::string& first = terms.front();
    if (readsWhole(first) && bytes.find(kEscape) == std::string::npos)
        return decodeBy(codecOfTerm(first), bytes.data(), static_cast<int>(bytes.size()));
    // The bytes above 128 before any escape: in the first term's set, or,
    // when the first is the default repertoire, in the first single-byte
    // set among the others.
    QTextCodec* g1 = codecOfTerm(first);
    for (size_t k = 1; !g1 && first.empty() && k < terms.size(); ++k)
        if (!readsWhole(terms[k]) && terms[k].find("IR 87") == std::string::npos &&
            terms[k].find("IR 159") == std::string::npos)
            g1 = codecOfTerm(terms[k]);
    return decodeIso2022(bytes, g1);
}

bool dicomTextUsesCharacterSet(uint32_t tag)
{
    const uint16_t group = static_cast<uint16_t>(tag >> 16);
    if (group & 1)
        return true;
    static const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
    const gdcm::VR vr = dicts.GetDictEntry(gdcm::Tag(group, static_cast<uint16_t>(tag))).GetVR();
    if (vr == gdcm::VR::INVALID)
        return true;
    return (vr & (gdcm::VR::PN | gdcm::VR::LO | gdcm::VR::SH | gdcm::VR::ST | gdcm::VR::LT |
                  gdcm::VR::UT | gdcm::VR::UC)) != 0;
}

std::string dicomTextAsUtf8(uint32_t tag, const std::string& bytes, const std::string& characterSet)
{
    if (isAscii(bytes) || !dicomTextUsesCharacterSet(tag))
        return bytes;
    return dicomDecodedText(bytes, characterSet).toUtf8().toStdString();
}

void decodeDicomElementTexts(std::vector<DicomElementText>& elements)
{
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
