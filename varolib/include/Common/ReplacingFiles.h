// Replacing files whole or not at all: the one way every writer of the
// library and of the program puts a saved file on the disk.
//
// Each file of a save is written beside its final name under a temporary
// name (the final name, a dot and six letters or digits), then flushed,
// written to the disk and closed. Only once every file of the save is whole
// are they renamed into place, one after the other, and the folders that
// hold them written to the disk. Nothing is ever written in place: a folder
// that takes no new file refuses the save, with its reason.
//
// A save that fails before its first rename (a full disk, a folder that
// takes no new file, a folder or a device at a final name, a writer that
// gives up) removes its temporaries and leaves what it was to replace byte
// for byte. A rename that fails after an earlier one succeeded is rare (the
// renames stay within a folder and take no space: the disk has to fail, or
// the folder be taken away, in between); it leaves the files renamed so far
// in place beside the earlier versions of the others, which for a header and
// its data is the new data beside the old header, and reports the file whose
// rename failed. A folder that cannot be written to the disk after the
// renames is reported too, with the files already in place.
//
// Order: the files are renamed in the reverse order of add. Add the file
// that names the others (a header) first, so that it is renamed last and
// never names data that are not whole.
//
// A symbolic link at a final name is followed (a chain of them too): the
// file it leads to is replaced and the link stays. A replaced file keeps its
// permissions and, where the system allows, its owner and group.
#ifndef VARO_COMMON_REPLACINGFILES_H
#define VARO_COMMON_REPLACINGFILES_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace VARO {

// Where and why a save failed: the file as the caller named it (or the
// folder whose entries could not be written to the disk), and the system's
// error number (an errno value; 0 when no system call failed, as when a
// writer refused the image or gave up by itself). Neither: no failure.
struct SaveFailure {
    std::string path;
    int error = 0;

    bool failed() const { return !path.empty() || error != 0; }
};

// The failure of the last save of the library's path writers (MetaImage,
// Analyze, VIS files) in this thread; cleared when such a save starts.
const SaveFailure& lastSaveFailure();
void setLastSaveFailure(const SaveFailure& failure);

namespace fileformat {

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

    // Flushes the file of a stream that add gave, writes it to the disk and
    // closes it; the stream takes no more bytes. For saves of many files,
    // which would otherwise hold one open file each until commit. False (and
    // failure() set) when any of it failed.
    bool finish(std::ostream* stream);

    // Finishes every file not finished yet, then renames all into place in
    // the reverse order of add and writes their folders to the disk; true
    // when all of it succeeded. False once anything of the save failed,
    // before or now, with failure() naming the file and the reason. Called
    // once.
    bool commit();

    const SaveFailure& failure() const { return failure_; }

private:
    struct Entry;
    bool finishEntry(Entry& entry);
    bool fail(const std::string& path, int error);

    std::vector<std::unique_ptr<Entry>> entries_;
    SaveFailure failure_;
};

} // namespace fileformat
} // namespace VARO

#endif
