#pragma once
// Our own minidump writer for 64-bit x86 Linux processes.
//
// Guarantees:
// - Writes one dump of the calling process to an open descriptor: header and
//   stream directory, system information (AMD64, Linux), the thread list with
//   each thread's registers and stack memory, the memory list, the module
//   list (every ELF file mapped from offset 0, with its GNU build id as a
//   code-view record), the exception stream (when given), the process id, and
//   the Linux streams of /proc/self/maps, status, cmdline and auxv.
// - Async-signal-safe: no heap, no locks, no stdio; only system calls and
//   static storage. Memory is read with process_vm_readv, so a wild stack
//   pointer or an unmapped module gives zero bytes, never a fault.
// - Not re-entrant: one dump at a time per process (the crash handler
//   guarantees that). Threads must already be stopped by the caller.
// - Limits: kMaxThreads threads, kMaxStackBytes of stack per thread, the
//   first kMapsBytes of /proc/self/maps. What does not fit is left out.

#include <sys/types.h>
#include <sys/ucontext.h>

#include <cstddef>
#include <cstdint>

namespace google_breakpad {

// One thread as the writer records it.
struct MinidumpThread {
    pid_t tid = 0;
    bool captured = false;  // false: registers and stack are left empty
    gregset_t gregs{};      // from the thread's ucontext
    bool hasFloat = false;
    struct _libc_fpstate floatState {};
};

// The exception the dump describes.
struct MinidumpException {
    pid_t tid = 0;            // the crashing thread, also in the thread list
    uint32_t signal = 0;      // recorded as the exception code (Linux dumps)
    uint32_t signalCode = 0;  // si_code, recorded as the exception flags
    uint64_t address = 0;     // the exception address
    // The exception type, code and subcode, recorded as the exception's
    // three parameters (the subcode of a bad access is the whole 64-bit
    // faulting address; the callbacks get its low 32 bits).
    uint32_t type = 0, code = 0;
    uint64_t subcode = 0;
};

class MinidumpWriter {
public:
    static constexpr size_t kMaxThreads = 1024;
    static constexpr size_t kMaxStackBytes = 256 * 1024;
    static constexpr size_t kMapsBytes = 1024 * 1024;

    // Writes the dump to FD at offset 0; true when every write succeeded.
    // EXCEPTION may be null (a dump without an exception stream).
    static bool write(int fd, const MinidumpThread* threads, size_t count, const MinidumpException* exception);
};

}  // namespace google_breakpad
