// Why the DICOM reader refuses a file, in the user's language: the codes and
// their English wording are shared with the reader child
// (dicomreader/DicomReasonCodes.h); here they are worded through the
// translations of the context "DicomReasons".
#ifndef TIVORE_DICOMREASONS_H
#define TIVORE_DICOMREASONS_H

#include "DicomReasonCodes.h"

#include <cstdint>
#include <string>
#include <vector>

class QString;

// The code and arguments of a text worded by dicomReasonEnglish; false for
// any other text.
bool parseDicomReason(const std::string& english, uint16_t* code, std::vector<std::string>* args);

// The reason in the user's language.
QString dicomReasonText(uint16_t code, const std::vector<std::string>& args);
// A text that is a reason in English, alone or after "<file>: " (as
// lastDicomError() and a damaged file's reason give it), in the user's
// language; any other text as it is (local 8-bit).
QString dicomReasonText(const std::string& text);

#endif
