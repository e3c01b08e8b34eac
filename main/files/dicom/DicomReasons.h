// Why the DICOM reader refuses a file, in the user's language: the codes and
// their English wording are shared with the reader child
// (dicomreader/DicomReasonCodes.h); here they are worded through the
// translations of the context "DicomReasons", numbers as the interface
// language writes them.
#ifndef TIVORE_DICOMREASONS_H
#define TIVORE_DICOMREASONS_H

#include "DicomReasonCodes.h"

#include <QLocale>

#include <cstdint>
#include <string>
#include <vector>

class QString;
struct DicomReason;

// The reason of a code in the user's language (an unknown code as
// "cannot be read").
QString dicomReasonText(uint16_t code, const std::vector<std::string>& args);
// The same, after "<file>: " when it names a file; english: the text of a
// failure that has no code (shown as it is).
QString dicomReasonText(const DicomReason& reason, const std::string& english = std::string());

// The locale of the interface language: how its messages write numbers.
QLocale dicomMessageLocale();
// A count as the interface language writes it: counted messages take
// their form from tr()'s count and their number from here, so that Qt's
// default locale (the system's) never writes it.
QString dicomCountText(qulonglong n);

// A number written in the "C" way ("26.5209") as the interface language
// writes it ("26,5209" in German and French); any other text as it is.
QString dicomNumberText(const std::string& text);

#endif
