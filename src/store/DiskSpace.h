#pragma once
// Whether the database's disk is full, as the store's writes find it: set by a
// write that fails for a full disk, cleared by the next write that succeeds.
// The console's status strip and the processing thread's retry read it.
// Threading: any thread (process-wide atomics).

#include <cstdint>

namespace ostrel {

// True while the last store write failed for a full disk.
bool storeDiskFull();
// Full-disk failures of store writes made on the calling thread so far: a
// caller compares it before and after its own writes.
uint64_t storeDiskFullFailuresOnThisThread();

namespace diskspace {
// Called by the connection for each write's outcome.
void noteFull();
void noteWritten();
// True at most once a minute (steady clock): whether a full-disk failure is logged now.
bool logDue();
}  // namespace diskspace

}  // namespace ostrel
