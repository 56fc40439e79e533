#pragma once
// This process's memory as the kernel counts it (/proc/self/status), and the
// reset of its peak, so that a benchmark can tell what one piece of work
// added to it.
//
// Guarantees: any thread; a field the kernel does not give (or an unreadable
// status file) answers -1. Nothing throws but std::bad_alloc.

namespace benchsupport {

// The value of FIELD ("VmRSS:", "VmHWM:") in KiB.
long statusKiB(const char* field);
// Sets the peak resident memory (VmHWM) back to the current resident memory.
void resetPeakMemory();

}  // namespace benchsupport
