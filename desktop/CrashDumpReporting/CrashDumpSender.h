#pragma once
// The crash upload over our HTTP layer: one multipart POST per dump to the
// crash-report service's upload endpoint.
//
// Guarantees:
// - SendCrashDump runs the post on the calling thread (the batch sender's)
//   and returns when it has ended, having called exactly one of the two
//   result callbacks: completion for an HTTP answer 200 or 201, failure
//   (with the status when there was an HTTP answer) for anything else: a
//   transport error, a time-out, garbage, 202, 500.
// - Every post has a time-out (the configured one) and a bounded answer, so a
//   stalling or flooding server cannot hold the sender.
// - CancelSendingCrashDump may be called from any thread; it never waits: the
//   running post stops at its next poll (within about a second) and reports
//   failure.
// - The endpoint is the configuration's URL as it stands; only a test may
//   redirect the connection (setConnectionOverrideForTesting), keeping the
//   URL, its host name for TLS and the "Host" header.
// Nothing throws.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "common/CrashDumpReporting/CrashDumpSender.h"

namespace CrashDumpReporting {

class CrashDumpSender : public BaseCrashDumpSender {
public:
    struct Configuration {
        std::string uploadURL;  // the crash-report service's upload endpoint
        std::string package;    // the application's identifier
        std::string version;    // the client's version
        std::chrono::seconds timeout{30};
    };

    CrashDumpSender() = default;
    explicit CrashDumpSender(Configuration configuration) : configuration_(std::move(configuration)) {}
    ~CrashDumpSender() override;

    void SendCrashDump(const Bytes& dump, const Bytes& logs, const Bytes& diagnostic,
                       const boost::posix_time::ptime& crashTime, const std::string& tag,
                       const std::string& description) override;
    void CancelSendingCrashDump() override;
    std::string GetUserAgent() override { return "Korvex Agent 1.0 Mac"; }

    // "%Y-%b-%d %H:%M:%S" with English month names.
    static std::string StringFromTime(const boost::posix_time::ptime& time);
    // The operating system's name and version ("Debian GNU/Linux 12 (bookworm)").
    static std::string osVersion();

    // Tests only: connect to 127.0.0.1:PORT whatever the URL's host, trusting the PEM CA file.
    static void setConnectionOverrideForTesting(int port, const std::string& caFile);

private:
    Configuration configuration_;
    std::mutex requestMutex_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace CrashDumpReporting
