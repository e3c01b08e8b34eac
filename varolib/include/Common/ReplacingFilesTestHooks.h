// Test hooks of the replacing writer (ReplacingFiles.h): a failure made at
// one step of a commit, as a disk that fails or a folder that is taken away
// would. Declared here alone, for the tests; the program never sets it, and
// with none set every step runs as it does for the user.
#ifndef VARO_COMMON_REPLACINGFILESTESTHOOKS_H
#define VARO_COMMON_REPLACINGFILESTESTHOOKS_H

#include <functional>
#include <string>

namespace VARO {
namespace fileformat {

enum class ReplacingStep {
    Rename,      // a file put in place, or a file to remove taken away
    SyncFolder,  // a folder of the save written to the disk
    PutBack,     // a file of a failed commit put back
    RemoveBackup, // a backup removed once the save is on the disk (the
                  // file as the caller named it, or the backup an earlier
                  // save left)
    ListFolder,  // a folder listed for a save (listFolderForSave)
    ReadHead,    // the head of a file read for a save (readHeadForSave)
};

// Called before every such step with the file as the caller named it (the
// folder for a sync): an errno value fails the step as the system would, 0
// lets it run. Null: none.
typedef std::function<int(ReplacingStep step, const std::string& path)> ReplacingFault;
void setReplacingFault(ReplacingFault fault);

} // namespace fileformat
} // namespace VARO

#endif
