/*
 * Keeps one error text per thread, so threads neither see nor overwrite each other's.
 */
#include <Common/ReadError.h>

namespace {

thread_local std::string t_lastReadError;

} // namespace

namespace VARO {

// The reference shows later changes by this thread; copy it to keep the text.
const std::string& lastReadError()
{
    return t_lastReadError;
}

void setLastReadError(const std::string& reason)
{
    t_lastReadError = reason;
}

void clearLastReadError()
{
    t_lastReadError.clear();
}

} // namespace VARO
