#pragma once
// The crash handler: catches SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP of every thread, writes a minidump of the whole process into the
// dump folder as "<UUID>.dmp" (UUID in upper case with four dashes) and
// reports it to the minidump callback; then the process ends with the
// exception type as its exit status.
//
// Exception types, codes and subcodes, as the callbacks and the dump's
// exception parameters receive them:
//   SIGSEGV  1 (bad access)       code 1 (address not mapped) or 2 (protection), subcode = faulting address
//   SIGBUS   1 (bad access)       code 10 (memory error) or 17 (misaligned),     subcode = faulting address
//   SIGILL   2 (bad instruction)  code 1
//   SIGFPE   3 (arithmetic)       code 1 (divide), 2 (overflow) or 5 (floating point)
//   SIGABRT  5 (software)         code 0x10002
//   SIGTRAP  6 (breakpoint)       code 2 (breakpoint) or 1 (single step)
// The exception address is the subcode for a bad access and the crashing
// thread's instruction pointer otherwise; the dump records it, with the
// signal number as the exception code (as Linux debuggers read it).
//
// Guarantees:
// - The signal handlers run on an alternate signal stack, so that a stack
//   overflow gives a dump too. The thread that makes the handler gets one;
//   so does every thread the platform layer and the portable core start
//   (platform::Thread, task-queue pool threads, KX::RunLoop workers), through
//   their thread-start hooks, which the installed handler sets: threads
//   started later at once, pool and run-loop threads that already ran before
//   their next task. prepareCurrentThread() gives one to any other thread.
//   A thread lets its stack go when it ends.
// - Threads that block the crash signals (GLib's worker thread "gmain"
//   blocks every signal, and the kernel then ends the process at a fault
//   without running any handler) have them unblocked by the same hook.
// - Handlers installed before ours are kept behind it: a real fault (not a
//   sent signal, not an abort) is offered to the previous handler first, so
//   that a library that takes faults of its own code (the web engine's
//   script engine) keeps working; when that handler passes the fault on (or
//   gives up by putting the default action back) ours reports it. A library
//   that installs its handler after ours displaces it: the programs start
//   such libraries before making the handler (the client starts the web
//   engine's script engine first).
// - From the fault to the written dump the handlers use no heap and no
//   locks: a crash with a corrupt heap or a held lock still gives a dump.
// - The other threads are stopped by a real-time signal (SIGRTMIN + 7) whose
//   handler records their registers and waits; a thread that does not answer
//   within a second appears in the dump without registers.
// - The filter callback runs inside the crashing process before anything is
//   written; false passes the signal on to the previous handler. The minidump
//   callback runs in a copy of the crashing process (fork without atfork
//   handlers), so what it does to files stays and what it does to memory is
//   lost; a crash or hang of the callback (given 20 seconds) cannot stop the
//   process from ending. Its answer: true ends the process with the exception
//   type as exit status; false passes the signal on.
// - One handler is installed at a time; making a second one while the first
//   is installed fails (installed() answers false). Destroying the installed
//   handler restores the previous signal actions and clears the thread-start
//   hooks (stacks already given stay). Construct and destroy on
//   one thread, not while a crash is being handled.
// - A crash inside the handler itself ends the process with the first
//   crash's exception type.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace google_breakpad {

class ExceptionHandler {
public:
    // Answers false to write no dump and pass the signal on.
    typedef bool (*FilterCallback)(void* context);
    // Called after the dump was written (SUCCEEDED false when it could not
    // be): dump folder, minidump id (the UUID naming "<id>.dmp"), context,
    // exception type, code, subcode, address, crashing thread's id.
    typedef bool (*MinidumpCallback)(const char* dumpPath, const char* minidumpId, void* context, int exceptionType,
                                     int exceptionCode, int exceptionSubcode, uint64_t exceptionAddress,
                                     uint32_t thread, bool succeeded);
    // Replaces dump writing: called inside the crashing thread.
    typedef bool (*DirectCallback)(void* context, int exceptionType, int exceptionCode, int exceptionSubcode,
                                   uint32_t thread);

    // PORT_NAME must be null: dumps are written in-process here.
    ExceptionHandler(const std::string& dumpPath, FilterCallback filter, MinidumpCallback callback,
                     void* callbackContext, bool installHandler, const char* portName);
    ExceptionHandler(DirectCallback callback, void* callbackContext, bool installHandler);
    ~ExceptionHandler();
    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    bool installed() const { return installed_; }
    const std::string& dumpPath() const { return dumpPath_; }

    // Writes a dump of the process now, without an exception, and calls the
    // minidump callback with type, code, subcode and address 0 (in this
    // process). Not while a crash is being handled.
    bool WriteMinidump();

    // Gives the calling thread an alternate signal stack of its own (kept
    // until the thread ends), so that it can report a stack overflow.
    static bool prepareCurrentThread();

private:
    bool install();
    void uninstall();

    std::string dumpPath_;
    FilterCallback filter_ = nullptr;
    MinidumpCallback callback_ = nullptr;
    DirectCallback directCallback_ = nullptr;
    void* context_ = nullptr;
    bool installed_ = false;
};

}  // namespace google_breakpad
