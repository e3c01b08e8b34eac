// Replacing files whole or not at all: the one way every writer of the
// library and of the program puts a saved file on the disk.
//
// Each file of a save is written beside its final name under a hidden
// temporary name (".NAME.XXXXXX.saving", six letters or digits), then
// flushed, written to the disk and closed. Only once every file of the save
// is whole are they put in place, one after the other, and the folders that
// hold them written to the disk. Nothing is ever written in place: a folder
// that takes no new file refuses the save, with its reason.
//
// Until the last file is in place and the folders are on the disk, every
// file a save replaces (or removes, see remove()) is kept under a hidden
// backup name (".NAME.XXXXXX.replaced": a second link to the earlier file,
// so that the final name never stands empty; on a file system without such
// links the earlier file is renamed to it). When a rename or the folder's sync
// fails, every file put in place so far is put back (a file that was not
// there before is taken away again), so the folders hold the earlier set
// whole and the failure says so (SaveFailure::putBack). Where even that
// fails, the failure lists which files of the save are new and which still
// the earlier ones. Once the save is on the disk the backups go.
//
// A save cut off by a kill can leave:
// - before the renames: its hidden temporaries beside the earlier files,
//   which stand whole. No scan or open of the program takes such names
//   (isSaveLeftover), and the next save of the same files removes them
//   before it writes.
// - during the renames: some files new, the others the earlier ones, and
//   the backups of those replaced. The backups tell that the folder holds
//   parts of two saves (a reader of sets of files refuses such a folder);
//   the next save of the same files removes them once it is on the disk
//   itself, so a save that fails again leaves them.
// - after the renames: the whole new set and backups not yet removed.
//
// A save that fails before its first rename (a full disk, a folder that
// takes no new file, a folder or a device at a final name, a writer that
// gives up) removes its temporaries and leaves what it was to replace byte
// for byte.
//
// Order: the files are renamed in the reverse order of add (and remove).
// Add the file that names the others (a header) first, so that it is
// renamed last and never names data that are not whole.
//
// A symbolic link at a final name is followed (a chain of them too): the
// file it leads to is replaced and the link stays. A replaced file keeps its
// permissions and, where the system allows, its owner and group.
#ifndef VARO_COMMON_REPLACINGFILES_H
#define VARO_COMMON_REPLACINGFILES_H

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace VARO {

// Where and why a save failed: the file as the caller named it (or the
// folder whose entries could not be written to the disk), and the system's
// error number (an errno value; 0 when no system call failed, as when a
// writer refused the image or gave up by itself). Neither: no failure.
struct SaveFailure {
    SaveFailure() = default;
    SaveFailure(std::string failedPath, int systemError = 0)
        : path(std::move(failedPath)), error(systemError)
    {
    }

    std::string path;
    int error = 0;
    // What stands at path when it is neither a regular file nor missing (a
    // folder, a device, a pipe: the S_IFMT bits of its mode); 0 otherwise.
    unsigned fileType = 0;
    // The failure came after files of the save were put in place, and every
    // one of them was put back: the earlier files are as they were.
    bool putBack = false;
    // Where putting back failed: the files of the save (as the caller named
    // them) that are the new ones, and those that are still the earlier
    // ones (or still missing).
    std::vector<std::string> newFiles;
    std::vector<std::string> earlierFiles;

    // Of a save that succeeded: backups of the earlier files (their paths)
    // that could not be removed. The folder holds the new files whole, but
    // the readers of sets of files refuse them while these stand beside
    // them; the next save of the same files removes them.
    std::vector<std::string> backupsLeft;
    // Files at names the save would write that another program wrote: the
    // save refused to replace them and wrote nothing.
    std::vector<std::string> foreignFiles;

    bool failed() const { return !path.empty() || error != 0; }
};

// The reason of a failure in English words, for standard output ("No space
// left on device", "is a device").
std::string saveFailureReason(const SaveFailure& failure);

// The failure of the last save of the library's path writers (MetaImage,
// Analyze, VIS files) in this thread; cleared when such a save starts.
const SaveFailure& lastSaveFailure();
void setLastSaveFailure(const SaveFailure& failure);

namespace fileformat {

// Whether a file name (no folder part) is one a save gives its temporaries
// or backups; the final name it stands for in *finalName when given.
bool isSaveLeftover(const std::string& fileName, std::string* finalName = nullptr);
// Whether it is the backup of a file that a save replaced or removed.
bool isSaveBackup(const std::string& fileName);

// The hidden backups that a save cut off during its renames, or before it
// removed them, left of the file at path (links followed): their names, in
// the file's folder. Empty when there are none, or when the folder cannot be
// listed (the read of the file itself then tells).
std::vector<std::string> saveBackupsOf(const std::string& path);

// Why a reader of a set of files refuses it, in English words, when a save's
// backup stands beside any of paths: the set may be parts of two saves (the
// earlier header beside the new data). Empty when none does. The next save
// of the same files removes the backups.
std::string cutOffSaveReason(const std::vector<std::string>& paths);

// The names of the entries of a folder that a save depends on (the files it
// replaces or takes away), "." and ".." left out. False when the folder
// cannot be listed whole: failure (when given) names it and the reason.
bool listFolderForSave(const std::string& folder, std::vector<std::string>& names,
                       SaveFailure* failure = nullptr);

// Up to size bytes from the start of the file at path (a symbolic link is not
// followed), for a save that must know what the file is before it replaces
// it: their count (a regular file), -2 when nothing or no regular file
// stands there (a symbolic link, a folder, a device), or -1 when the file
// cannot be read (failure, when given, names it and the reason).
long readHeadForSave(const std::string& path, char* head, size_t size,
                     SaveFailure* failure = nullptr);

// The file a chain of symbolic links at path leads to (also when that file
// does not exist yet): the file a save to path replaces. path itself when it
// is no link, or when the chain does not end.
std::string followSymbolicLinks(const std::string& path);

// The files of one save. Not copied; used by one thread.
class ReplacingFiles {
public:
    ReplacingFiles();
    // Temporaries that were not renamed into place are removed.
    ~ReplacingFiles();
    ReplacingFiles(const ReplacingFiles&) = delete;
    ReplacingFiles& operator=(const ReplacingFiles&) = delete;

    // A binary stream for the file that is to replace finalPath (or to be
    // made there), or null when no temporary can be created beside it (a
    // missing folder, one that takes no new file) or when finalPath names
    // something that is no regular file, or a file that may not be written;
    // failure() then says why.
    std::ostream* add(const std::string& finalPath);

    // A file that the save takes away (a symbolic link there is not
    // followed); kept under a backup name until the save is on the disk,
    // put back when the save is undone. A file that is gone by then is no
    // failure.
    void remove(const std::string& finalPath);

    // Leftovers of an earlier save that was cut off (isSaveLeftover) of a
    // file the save does not write: removed with those of the files it
    // writes (temporaries before it writes, backups once it is on the
    // disk).
    void clearLeftovers(const std::string& finalPath);

    // Flushes the file of a stream that add gave, writes it to the disk and
    // closes it; the stream takes no more bytes. For saves of many files,
    // which would otherwise hold one open file each until commit. False (and
    // failure() set) when any of it failed.
    bool finish(std::ostream* stream);

    // Finishes every file not finished yet, checks that what stands at each
    // final name is still a regular file or nothing (anything else fails the
    // save before anything is moved), then renames all into place (or takes
    // them away) in the reverse order of add and remove, writes their
    // folders to the disk and removes the backups; true when the files are
    // in place and on the disk (backups that could not be removed are then
    // named in failure().backupsLeft). False once anything of the save
    // failed, before or now, with failure() naming the file and the reason,
    // after everything put in place was put back. Called once.
    bool commit();

    const SaveFailure& failure() const { return failure_; }

private:
    struct Entry;
    bool finishEntry(Entry& entry);
    bool replaceable(const Entry& entry);
    bool fail(const std::string& path, int error);
    void takeLeftovers(const std::string& target);
    bool putBack();
    bool syncFolders();
    // The folders of the save's files.
    std::set<std::string> folders() const;

    std::vector<std::unique_ptr<Entry>> entries_;
    // Folders listed for leftovers: their leftovers by final name.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> listed_;
    std::vector<std::string> oldBackups_;  // removed once the save is on the disk
    SaveFailure failure_;
};

// Writes one file through write (which returns false when it gives up): a
// device or a pipe at path (links followed) is written in place, anything
// else replaced whole through ReplacingFiles. True when the whole file was
// written and is in place; otherwise false, and failure (when given) names
// the file and the reason.
bool writeWholeFile(const std::string& path, const std::function<bool(std::ostream&)>& write,
                    SaveFailure* failure = nullptr);

} // namespace fileformat
} // namespace VARO

#endif
