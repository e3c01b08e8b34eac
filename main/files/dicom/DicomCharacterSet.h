// DICOM texts in the character set their file declares: the bytes of a
// value as the reader child read them become the program's UTF-8 text,
// given the value of Specific Character Set (0008,0005). Only values whose
// representation carries that character set are decoded (person names,
// long and short strings, texts); UIDs, numbers and codes are ASCII and stay
// as they are, so nothing that groups files changes.
#ifndef TIVORE_DICOMCHARACTERSET_H
#define TIVORE_DICOMCHARACTERSET_H

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct DicomElementText;

// bytes of a value decoded as characterSet declares: one defined term, or
// several separated by '\' with ISO 2022 escape sequences switching between
// them within the value (the single-byte sets, JIS X 0201, 0208 and 0212,
// KS X 1001, GB 2312; UTF-8, GB18030 and GBK stand alone and are read
// whole). Each value is read once from its first byte to its last, every
// character looked up in a table of its set (made once from the C
// library's converters), or, for a set read whole, in one call of the
// converter. A missing, empty or unknown character set reads bytes above
// 127 as Latin-1, never as replacement characters; so does a run of bytes
// (from one escape sequence to the next, or the whole value of a set read
// whole) that its set does not define or that ends inside a character: a
// value that is not what its file declares shows its bytes.
QString dicomDecodedText(const std::string& bytes, const std::string& characterSet);

// Whether the value of tag (group << 16 | element) is decoded by the file's
// character set: a tag of the public dictionary whose representation is
// PN, LO, SH, ST, LT, UT or UC, and any private or unknown tag.
bool dicomTextUsesCharacterSet(uint32_t tag);

// The values of one file's elements in the program's UTF-8, by the file's
// own Specific Character Set among them; values of plain ASCII are left as
// they are.
void decodeDicomElementTexts(std::vector<DicomElementText>& elements);

// Whether any value of elements is to be decoded (holds a byte above 127
// or an escape): one of plain ASCII is kept as it is.
bool dicomTextsNeedDecoding(const std::vector<DicomElementText>& elements);

// One value in the program's UTF-8 (as decodeDicomElementTexts does it).
std::string dicomTextAsUtf8(uint32_t tag, const std::string& bytes,
                            const std::string& characterSet);

#endif
