// How the process's allocator treats the memory of messages in flight.
//
// A job allocates and frees a buffer per message at every step (the
// socket's read, the body, its base64 line), most of them from tens of
// kilobytes to a few megabytes. By default glibc hands such memory back to
// the kernel as soon as it is freed and the next message faults every page
// in again, which cost an export about a sixth of its CPU time. Freed
// memory is therefore kept for the next message while a job runs, and
// handed back once it has ended, so an app that waits in the tray does not
// keep a job's peak.
#pragma once

namespace vo {

// Call once at the start of the process, before any thread.
void keep_freed_memory_for_reuse();

// Gives the memory freed so far back to the system.
void hand_back_freed_memory();

}  // namespace vo
