// Why the last file read of the library failed, for callers that show it to
// the user. The readers of MetaImage, Analyze, VIS and bitmap files clear it
// when they start and set it, in plain words, when they refuse a file (also
// where they print nothing). Kept per thread.
#ifndef VARO_COMMON_READERROR_H
#define VARO_COMMON_READERROR_H

#include <string>

namespace VARO {

// The reason of the last failed read in this thread; empty after a read that
// succeeded or gave no reason.
const std::string& lastReadError();
void setLastReadError(const std::string& reason);
void clearLastReadError();

} // namespace VARO

#endif
