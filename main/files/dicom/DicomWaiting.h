// Waiting on the calling (the window's) thread for work done on a thread of
// its own, as the reader children's runs are waited for: a file system that
// stops answering (a network share) holds the working thread, never the
// window, and Cancel and the budget end the wait.
#ifndef TIVORE_DICOMWAITING_H
#define TIVORE_DICOMWAITING_H

#include "files/dicom/DicomReader.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace dicomread {

// How long a wait lasts between two reports.
constexpr std::chrono::milliseconds kWaitStep{40};

// The reports of a wait to the watch of this thread (Watch::current), as
// the reader pool's runs make them: the progress handler and the test probe
// hear of them, a cancel ends the work, and so does the budget
// (dicomReaderBudgetMs) when the same numbers come again and again for
// that long. Without a watch every report lets the work go on.
class WatchedWait {
 public:
  WatchedWait();
  // Tells that `done` of `total` are done; false when the work is to end.
  bool report(size_t done, size_t total);

 private:
  DicomProgressHandler reporter_;
};

// Why the watch of this thread ended a wait: cancelled, or out of time
// (code 0 when it did not).
DicomReason waitEndedBecause();

// Runs work on a thread of its own while this thread waits for it in steps
// of kWaitStep, reporting 0 of 0 after each step it waited in vain. True
// once the work is done (on this thread where no thread could be made);
// false when the watch ended the wait: the thread then goes on alone,
// detached, so work must own whatever it touches (hold it by value or by a
// shared pointer), and is freed when it returns.
bool runWatched(std::function<void()> work);

// A file system as /proc/self/mountinfo tells of it: where it is mounted
// and its device ("major:minor"); both empty for none.
struct MountedFileSystem {
  std::string mountPoint;
  std::string device;
};

// The mount of mountinfo (the text of /proc/self/mountinfo) that holds
// path, an absolute path taken lexically (no link followed, nothing asked
// of any file system): the one with the longest mount point that is path
// or a folder above it, name by name; of two at the same point the later,
// mounted over the other. Mount points are read with their octal escapes
// ("\040" for a space).
MountedFileSystem mountHolding(const std::string& mountinfo, const std::string& path);

// The turn of the file system that holds folder, found by its path alone
// (see mountHolding): its device, or empty, a turn all share, when
// /proc/self/mountinfo cannot be read or names no mount above it.
std::string fileSystemTurnOf(const std::string& folder);

// The turn of the file system of a device number (st_dev), as
// fileSystemTurnOf names it: "major:minor".
std::string fileSystemTurnOfDevice(uint64_t device);

// Whether a listing of the file system of turn (or of a file system not
// known, the turn all share) still runs.
bool listingRunsOn(const std::string& turn);

// Whether a thread of a stored read that its load left is held in a call
// on the file system of turn (any, for the empty turn). Defined with the
// stored reads (DicomStoredRead.cpp).
bool storedReadHeldOn(const std::string& turn);

// runWatched, once no earlier work of the same turn still runs (and no
// stored read is held on its file system, see storedReadHeldOn): a file
// system that stops answering so holds one thread of the turn's work
// however often it is tried, and the work of other turns goes on beside
// it. The wait for the turn is watched as runWatched's is (false when the
// watch ends it, and no thread is made); the turn is given back when the
// work ends, on its thread.
bool runWatchedInTurn(const std::string& turn, std::function<void()> work);

// Counts the threads of runWatched and of stored reads while they run
// (dicomReadingThreads): told before a thread starts (and again, ending,
// when it could not be started) and as the last thing it does.
void readingThreadStarts();
void readingThreadEnds();

// The test latch of folder listings (setDicomListingLatch).
void holdAtListingLatch(const std::string& folder);

}  // namespace dicomread

#endif
