#pragma once
// A folder that fills up as a small file system of its own would, for tests
// of saves on a full disk that run anywhere (no mount, no privileges).
//
// While a SmallDisk lives, every write(2) and writev(2) of the test program
// into a regular file directly in its folder takes only the bytes that are
// free, and fails with ENOSPC once none are, as the system's calls do on a
// full disk. Free bytes are the disk's capacity less the sizes of the
// folder's files at that moment, those open without a name (removed, or
// made without one) included: a file cut to nothing or removed and closed
// gives its room back, rewriting bytes a file already holds takes none. Writes to any
// other file, and every write while no SmallDisk lives, go on as usual.
//
// The calls are taken over by definitions of write and writev in the test
// program itself (smalldisk.cpp), which hand every call on to the next
// definition (the sanitizers', then the C library's). Every writer of the
// program writes through them (its own descriptors, Qt's files, the C++
// streams); memory maps and the C library's stdio are not counted. One
// SmallDisk at a time.
#include <cstdint>
#include <string>

namespace testutil {

class SmallDisk {
public:
    // The folder, with room for freeBytes more than its files hold now.
    SmallDisk(const std::string& folder, uint64_t freeBytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Writes into the folder that were cut short or refused so far: a test
    // that expects the disk to fill up checks that it did.
    int refusedWrites() const;
};

} // namespace testutil
