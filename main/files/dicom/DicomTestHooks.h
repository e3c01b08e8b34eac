// Test hooks of the DICOM input (DicomReader.h): counters of its work, a
// probe of its progress reports, and switches and latches with which the
// tests make the ways and interleavings they check. Declared here alone, for
// the tests; the program never sets them, and with none set the input works
// as it does for the user. The hooks of stored reads are taken once as a
// load starts (a load of the program, with none set, holds a null pointer
// and looks for none again): one set or cleared meanwhile counts from the
// next load on.
#ifndef TIVORE_DICOMTESTHOOKS_H
#define TIVORE_DICOMTESTHOOKS_H

#include <cstddef>
#include <functional>
#include <string>

namespace dicomproto {
struct StoredVoxels;
}

// The requests the reader children were lost on and that were charged
// with it (tried once more, or given up on the second time) since the
// program started: a request its reader's worker died on, its reader died,
// stalled or garbled its stream on.
size_t dicomReaderLosses();

// The number of file headers read by scans since the reset.
size_t dicomHeaderReads();
void resetDicomHeaderReads();

// Told of every progress report of scans and loads, before the progress
// handler: where the work stands, the unit (for loads of a DicomFolder),
// files done and files in all of the step.
enum class DicomProgressPoint { Scan, UnitStart, Unit };
typedef std::function<void(DicomProgressPoint, size_t unit, size_t done, size_t total)>
    DicomProgressProbe;
void setDicomProgressProbe(DicomProgressProbe probe);

// Whether the files of a series whose scan found their voxels stored as a
// load would give them are read by this process itself, straight from the
// files into the volume, with no load request (on by default; a unit goes
// to the readers when any of its files is not so, or is no longer the file
// the scan read), and the files read so since the program started.
void setDicomStoredReads(bool on);
size_t dicomFilesReadAsStored();

// Called on the owner of a file system (DicomWaiting.h) as it opens file
// `index` of a unit read as stored (at `path`): a test holds the read there
// as a file system that stops answering would. Null: none.
typedef std::function<void(const std::string& path, size_t index)> DicomStoredReadLatch;
void setDicomStoredReadLatch(DicomStoredReadLatch latch);

// Called on the owner of a file system as it reads voxels of file `index`
// of a unit read as stored (at `path`) that its file system does not give
// without waiting: a test holds the read there as a file system that stops
// answering would. Null: none.
void setDicomStoredVoxelLatch(DicomStoredReadLatch latch);

// How many bytes of each of its reads of voxels a stored read's reading
// thread takes itself, of those the file system gives without waiting
// (that it holds in memory); the rest are read by the file system's owner.
// SIZE_MAX (the default): all it gives, and files in memory (tmpfs) whole;
// 0: every read by the owner, as on a file system that gives none (a
// network share).
void setDicomStoredReadsWithoutWaiting(size_t upTo);

// Called on the owner of a file system as it closes file `index` of a unit
// read as stored (at `path`): a test holds the closing there as a file
// system that stops answering would. Null: none.
void setDicomStoredCloseLatch(DicomStoredReadLatch latch);

// Called on the thread that reads a unit's files as stored, once it read
// the voxels of file `index` of the unit (at `path`) and before it checks
// that the file is still the one the scan read: a test changes the file
// there, as a writer would while it is read. Null: none.
typedef std::function<void(const std::string& path, size_t index)> DicomStoredReadHook;
void setDicomStoredReadHook(DicomStoredReadHook hook);

// Alters what the scan found of a file's stored voxels, as a load takes it
// from the scan (a scan reply that claims another layout). Null: none.
typedef std::function<void(const std::string& path, dicomproto::StoredVoxels* stored)>
    DicomStoredLayoutHook;
void setDicomStoredLayoutHook(DicomStoredLayoutHook hook);

// Called on the thread that waits for a unit's stored read (the window's)
// once it stopped the reading threads of a load that ends early (Cancel,
// the budget, a file that sends the unit to the readers), before it joins
// them: a reading thread held by a test between two calls goes on from here
// to find its load stopped. Null: none.
typedef std::function<void()> DicomStoredStopHook;
void setDicomStoredStopHook(DicomStoredStopHook hook);

// Called on the thread that lists a folder for a scan, before it lists it:
// a test holds the listing there as a share that stops answering would.
// Null: none.
typedef std::function<void(const std::string& folder)> DicomListingLatch;
void setDicomListingLatch(DicomListingLatch latch);

// Called on the thread that decodes the texts of the readers' replies
// (DicomTextWorker), before each reply's texts: a test holds the decoding
// there as a value that takes long to decode would. Null: none.
typedef std::function<void()> DicomTextLatch;
void setDicomTextLatch(DicomTextLatch latch);

// The threads that list folders or read files as stored for a scan or load
// and have work left: a load's reading threads until they end, an owner of
// a file system while it has calls to make (a scan or load that was
// cancelled or gave up leaves the owner held in its call, owning what it
// reads into); and a wait until none is left.
size_t dicomReadingThreads();
void waitForDicomReadingThreads();

#endif
