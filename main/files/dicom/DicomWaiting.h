// Waiting on the calling (the window's) thread for work done on a thread of
// its own, as the reader children's runs are waited for: a file system that
// stops answering (a network share) holds the working thread, never the
// window, and Cancel and the budget end the wait. The working thread of
// every call that may wait on a file system is that file system's owner
// (FileSystemOwner); DicomStoredRead.cpp says who owns what and the lock
// order.
#ifndef TIVORE_DICOMWAITING_H
#define TIVORE_DICOMWAITING_H

#include "files/dicom/DicomReader.h"

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
// (see mountHolding): its device, or empty, the turn of paths under no
// known mount, when /proc/self/mountinfo cannot be read or names no mount
// above it. Listings and stored reads name a file system so alike.
std::string fileSystemTurnOf(const std::string& folder);

// The same for path (a file or folder), with mountinfo read already (see
// mountinfoText): a load reads the table once for all its files.
std::string fileSystemTurnOf(const std::string& mountinfo, const std::string& path);

// The text of /proc/self/mountinfo (the kernel's own table: it answers
// whatever the shares do); empty when it cannot be read.
std::string mountinfoText();

// The owner of one file system (named by its turn, fileSystemTurnOf): a
// thread of its own, made at its first call and kept for the program's
// life, that makes every call on the file system that may wait (a folder's
// listing; a stored read's openings of files, their checks, the reads of
// voxels its file system does not hold in memory, their closings: one call
// a load), one call at a time, in the order they were asked. Those who ask wait for the answer
// with Cancel and the budget and may give up on it: a file system that
// stops answering so holds its owner alone, however often it is loaded or
// scanned, and the file systems of other turns have owners of their own.
// Never destroyed: the owner of a file system that stops answering may be
// held in a call as the program ends.
class FileSystemOwner {
 public:
  // A call to make.
  struct Call {
    // Made on the owner's thread, unless the asker gave up on it before it
    // starts.
    std::function<void()> work;
    // Then, made or not, on the owner's thread, once the owner is counted
    // out of the running threads if no other call waits (see
    // readingThreadStarts): tells the asker. May be null.
    std::function<void()> answered;
    // Whether the asker no longer waits for the call (null: never).
    std::function<bool()> givenUp;
  };
  // Queues call; false (the call is not made) when no thread can be made
  // for the owner.
  bool ask(std::shared_ptr<Call> call);
  // Whether the owner is in a call its asker gave up on: the file system
  // may have stopped answering.
  bool heldInAGivenUpCall();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable asked_;
  std::deque<std::shared_ptr<Call>> calls_;  // under mutex_
  std::shared_ptr<Call> current_;           // under mutex_: the call being made
  bool started_ = false;                    // under mutex_
};

// The owner of the file system of turn (fileSystemTurnOf; the empty turn,
// of paths under no known mount, has one too).
FileSystemOwner& fileSystemOwner(const std::string& turn);

// Runs work on the owner of turn's file system while this thread waits for
// it in steps of kWaitStep, reporting 0 of 0 after each step it waited in
// vain: true once the work is done (on this thread where no owner thread
// could be made); false when the watch ended the wait, and the work is
// then made or not, as the owner finds it: it must own whatever it touches
// (hold it by value or by a shared pointer).
bool runWatchedInTurn(const std::string& turn, std::function<void()> work);

// Counts the threads that list folders or read files as stored while they
// run (dicomReadingThreads): a stored read's reading threads, told before
// a thread starts (and again, ending, when it could not be started) and as
// the last thing it does; an owner of a file system, while it has a call to
// make.
void readingThreadStarts();
void readingThreadEnds();

// The test latch of folder listings (setDicomListingLatch).
void holdAtListingLatch(const std::string& folder);

}  // namespace dicomread

#endif
