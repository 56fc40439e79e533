#pragma once
// Where the front end's records go: the service logger, the system log, a
// test's recorder. A sink never sees a record's text as its caller wrote it:
// write() scrubs it (scrubbedLogText) and only then hands it to record(), so
// no caller and no sink has to remember the scrubber.
//
// Guarantees:
// - write() and wants() may be called from any thread, also at the same time;
//   a sink's record() must allow that too.
// - wants() is asked before a record is formatted or scrubbed: a record it
//   refuses costs nothing more.
// - Nothing here throws but std::bad_alloc.

#include <string>

namespace KX::Log {

class Sink {
public:
    virtual ~Sink() = default;

    // Whether a record of LEVEL would be kept; every level by default.
    virtual bool wants(int level) const;

    // Scrubs TEXT and records it.
    void write(int level, const std::string& text);

protected:
    // TEXT has been scrubbed.
    virtual void record(int level, const std::string& text) = 0;
};

// TEXT as it may be logged: every secret the password scrubber knows
// (key=value and URL parameters, JSON, XML, header lines, "--password",
// user:password@ in addresses, private keys), and, on a line holding an HTTP
// header whose name is hyphenated ("X-Session-Id: ..."), the header scrubber's
// judgement of that header by its name. A text without secrets comes back
// unchanged.
std::string scrubbedLogText(const std::string& text);

}  // namespace KX::Log
