#pragma once
// The output file of our command-line tools that write a stream (an SBC
// track, a transcoded file).
//
// Guarantees:
// - A regular (or new) OUTPUT is written through the one atomic writer: it is
//   replaced only by the whole stream, and a failed or interrupted run leaves
//   an existing OUTPUT untouched and no temporary file beside it.
// - Anything else (a device, a pipe) is written in place, as it cannot be
//   replaced.
// - OUTPUT is never the INPUT file itself.
// Errors come back as a platform::Error of the domain kToolOutputErrorDomain
// whose message is for people; nothing throws.

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/base/AtomicFile.h"
#include "platform/base/Expected.h"

namespace tools {

inline constexpr const char* kToolOutputErrorDomain = "tools.output";
enum ToolOutputErrorCode : int {
    kInputUnreadable = 1,
    kOutputIsInput = 2,
    kOutputUnopenable = 3,
    kOutputUnwritten = 4
};

struct Output {
    std::optional<platform::AtomicFile::Writer> writer;
    int direct = -1;
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();
    int fd() const { return writer ? writer->fd() : direct; }
};

// Opens OUTPUT for INPUT's result with MODE.
// From the writer's opening on, ON_SIGNAL is the handler of the signals that
// would end the run (SIGINT, SIGTERM, SIGHUP, SIGPIPE), so that the caller
// can stop and let the writer clean up.
platform::Expected<void> openOutput(const std::string& input, const std::string& output, mode_t mode, Output& out,
                                    void (*onSignal)(int));

// Opens OUTPUT as openOutput() does, for a result that has no input file (a
// download). A null ON_SIGNAL leaves the signals' handlers as they are.
platform::Expected<void> openOutput(const std::string& output, mode_t mode, Output& out, void (*onSignal)(int));

// Puts the written output in place. A folder
// that could not be synced after the rename is only warned about on the
// standard error, prefixed with PROGRAM: the whole stream is in place.
platform::Expected<void> finishOutput(const std::string& program, const std::string& output, Output& out);

// The mode of a file the user makes: 0666 less the umask, as open() gives.
// Call it before any thread exists (it sets the umask back and forth).
mode_t userFileMode();

}  // namespace tools
