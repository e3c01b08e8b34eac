// Why a save failed, in the user's language: every save command's message
// names the file and the reason through these.
#ifndef TIVORE_SAVEFAILURETEXT_H
#define TIVORE_SAVEFAILURETEXT_H

#include <QString>

namespace VARO {
struct SaveFailure;
}

// "“<file>”: <reason>", the file in the system's separators; the reason of
// a system error number in the user's language ("There is no space left on
// the disk."), numbers without a text of their own in the system's words,
// 0 (no system error) as a format's writer that could not write the image;
// a name taken by something that is no file says what it is (a device, a
// pipe). A failure after which the files saved so far were put back says
// that nothing has changed; one where that failed names the files that are
// new and those that are still the earlier ones.
// A failure where files of another program stand at names the save would
// write names them instead: they are not replaced, and nothing was written.
QString saveFailureText(const VARO::SaveFailure& failure);

// Of a save that succeeded: what it could not clear up (backups of the
// earlier files that could not be removed) and what that means for the next
// open of its files; empty when there is nothing to tell.
QString saveNoteText(const VARO::SaveFailure& saved);

#endif
