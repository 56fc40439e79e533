#pragma once
// The check that an object made for the main thread is used there.
//
// Guarantees:
// - VELMORA_ASSERT_MAIN_THREAD(what) in a member of a main-thread-only object
//   (a login manager, a view model, a manager whose listeners are told on the
//   main loop) does nothing on the process's first thread. On any other
//   thread, while checks are on, it writes WHAT, the function and the thread
//   to the standard error and the system log and aborts (a crash dump shows
//   the caller).
// - Checks are on in a debug build (NDEBUG not defined) and wherever the
//   environment variable VELMORA_MAIN_THREAD_CHECKS is "1" when the first
//   check runs (every test, and the programs the tests start, have it);
//   "0" turns them off. The variable is read once; a check then costs one
//   load and the thread's id.
// - Usable from any thread; nothing throws.
//
// Where the checks stand (a test reads the tree for it:
// tests/platform/base/MainThreadEntryPoints.h):
// - Main-thread-only code is every class a header defines, and every function
//   it declares at namespace scope, when the header says "Main thread only";
//   and every class of the UI back ends (platform/gtk, platform/headless) that
//   derives from such a class. An interface of platform/ui is checked in its
//   back ends' implementations, where the toolkit is touched, so the
//   interfaces stay pure and each back end states its own.
// - Each public member function of that code defined out of line, static ones
//   included, each one written in the class body that does more than return
//   a field or a constant (or a getter's result), and each such free
//   function, begins with VELMORA_ASSERT_MAIN_THREAD, naming its class (a
//   free function names its header).
// - Exempt: constructors and destructors (the owner makes the object, or a
//   checked create() does; another thread never holds an owning reference,
//   or hands it back with platform::releaseOnMainThread; an object such owners
//   share is made with makeMainThreadShared and its destructor checks too);
//   members written in the class body that only return a field, a constant or
//   a field's getter; private and protected members; functions of an
//   anonymous namespace; a member whose own comment says "any thread" or "not
//   on the main thread".

#include "platform/base/EventLoop.h"  // platform::isMainThread

namespace platform {

bool mainThreadChecksEnabled();
[[noreturn]] void failMainThreadCheck(const char* what, const char* function);

}  // namespace platform

#define VELMORA_ASSERT_MAIN_THREAD(what)                                          \
    do {                                                                          \
        if (::platform::mainThreadChecksEnabled() && !::platform::isMainThread()) \
            ::platform::failMainThreadCheck((what), __func__);                    \
    } while (0)
