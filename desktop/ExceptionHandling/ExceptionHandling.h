#pragma once
// The two callbacks the programs give the crash handler, and the settings
// readers live with the client's crash objects.
//
// FilterCallback always lets the dump be written. MinidumpCallback runs in
// the crash handler's copy of the crashing process (see ExceptionHandler.h):
// when the dump was written and CONTEXT is the store, it describes the
// exception and has the store adopt the dump (pending name, log copies,
// description); it always answers true, so the process then ends. The store
// type is a parameter so that this library does not depend on the store's:
// pass &MinidumpCallback<CrashFileManager>.

#include <cstdint>

#include "desktop/KorvexMacToolkit/ExceptionHelper.h"

bool FilterCallback(void* context);

template <class Store>
bool MinidumpCallback(const char* dumpPath, const char* minidumpId, void* context, int exceptionType, int exceptionCode,
                      int exceptionSubcode, uint64_t exceptionAddress, uint32_t /*thread*/, bool succeeded) {
    if (!succeeded || !context) return true;
    const std::string description =
        ExceptionHelper::GetExceptionDescription(exceptionType, exceptionCode, exceptionSubcode, exceptionAddress);
    static_cast<Store*>(context)->handleMinidump(dumpPath, minidumpId, description);
    return true;
}
