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
// them within the value. A missing, empty or unknown character set reads
// bytes above 127 as Latin-1, never as replacement characters.
QString dicomDecodedText(const std::string& bytes, const std::string& characterSet);

// Whether the value of tag (group << 16 | element) is decoded by the file's
// character set: a tag of the public dictionary whose representation is
// PN, LO, SH, ST, LT, UT or UC, and any private or unknown tag.
bool dicomTextUsesCharacterSet(uint32_t tag);

// The values of one file's elements in the program's UTF-8, by the file's
// own Specific Character Set among them; values of plain ASCII are left as
// they are.
void decodeDicomElementTexts(std::vector<DicomElementText>& elements);

// One value in the program's UTF-8 (as decodeDicomElementTexts does it).
std::string dicomTextAsUtf8(uint32_t tag, const std::string& bytes,
                            const std::string& characterSet);

#endif
