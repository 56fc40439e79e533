/*
 * Opens a tool's output in one of two ways and finishes it the same way: a regular or new file
 * through out.writer, anything else through out.direct. The caller writes to Output::fd() between
 * openOutput() and finishOutput(). Without finishOutput() nothing commits the writer.
 */
#include "tools/common/ToolOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tools {

namespace {

platform::Error outputError(int code, std::string message) {
    return platform::Error{kToolOutputErrorDomain, code, std::move(message)};
}

}  // namespace

Output::~Output() {
    if (direct >= 0) ::close(direct);
}

platform::Expected<void> openOutput(const std::string& input, const std::string& output, mode_t mode, Output& out,
                                    void (*onSignal)(int)) {
    struct stat in {
    }, existing{};
    if (::stat(input.c_str(), &in) != 0)
        return outputError(kInputUnreadable, "cannot open input '" + input + "': " + std::strerror(errno));
    // Device and inode are compared rather than names, so a hard link or symbolic link to the
    // input is caught too.
    if (::stat(output.c_str(), &existing) == 0 && existing.st_dev == in.st_dev && existing.st_ino == in.st_ino)
        return outputError(kOutputIsInput, "output '" + output + "' is the input file");
    return openOutput(output, mode, out, onSignal);
}

platform::Expected<void> openOutput(const std::string& output, mode_t mode, Output& out, void (*onSignal)(int)) {
    struct stat existing {};
    // A failed stat, as for a new file, takes the writer's way below.
    if (::stat(output.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        out.direct = ::open(output.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (out.direct < 0)
            return outputError(kOutputUnopenable, "cannot open output '" + output + "': " + std::strerror(errno));
        return {};
    }
    // The handlers go in before the writer opens, so these signals cannot end the run by default
    // once a temporary file exists.
    if (onSignal)
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, onSignal);
    platform::AtomicFile::Options options;
    options.mode = mode;
    auto writer = platform::AtomicFile::Writer::open(output, options);
    if (!writer) return outputError(kOutputUnopenable, writer.error().message);
    out.writer.emplace(std::move(writer).value());
    return {};
}

platform::Expected<void> finishOutput(const std::string& program, const std::string& output, Output& out) {
    if (!out.writer) {
        const int fd = out.direct;
        // Cleared before the close, so that the destructor does not close the same number again.
        out.direct = -1;
        if (::close(fd) != 0)
            return outputError(kOutputUnwritten, "writing '" + output + "' failed: " + std::strerror(errno));
        return {};
    }
    const auto committed = out.writer->commit();
    if (committed) return {};
    if (committed.error().code == platform::AtomicFile::kSyncFailed) {
        std::fprintf(stderr, "%s: warning: %s\n", program.c_str(), committed.error().message.c_str());
        return {};
    }
    return outputError(kOutputUnwritten, committed.error().message);
}

mode_t userFileMode() {
    // The mask can be read only by setting it. With a mask of 022 the answer is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace tools
