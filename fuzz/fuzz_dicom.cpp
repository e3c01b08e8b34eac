// Single DICOM files reach the program's DICOM reader by path, as a user's
// file does: the reader has them parsed and decoded by its child program and
// must come back with a volume or null whatever the child makes of them.
#include "files/dicom/DicomReader.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::writeScratch("input.dcm", data, size);
    fuzzsupport::touchAndDelete(loadDicomFile(path.c_str()));
    return 0;
}
