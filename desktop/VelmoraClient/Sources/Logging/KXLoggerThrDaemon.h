#pragma once
// The process-wide logger: filters records by the configured level and sends
// each remaining one as a LogMessage frame on a logger session of its own.
//
// Guarantees:
// - logWithLevelFormatArguments() formats on the calling thread. On the main
//   thread the record is filtered and sent at once; from any other thread it
//   is posted to platform::EventLoop::main() and handled there, so records reach
//   the service in main-queue order.
// - At most kMaxPendingRecords records of other threads wait for the main
//   queue at a time; beyond that records are dropped and counted, and once
//   the main thread has caught up a warning record tells how many were lost.
// - The session is opened by the first record that passes the filter while
//   the service runs (opening ClientMessage first, then the record), dropped
//   when the service closes it and opened again by the next record. A record
//   that finds no service is lost; nothing is buffered.
// - Never throws; a failed send is ignored.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <boost/optional.hpp>

#include "common/Messages/LogMessage.pb.h"
#include "desktop/KorvexMacToolkit/KXLogger.h"
#include "desktop/KorvexMacToolkit/KXMessenger.h"

class KXLoggerThrDaemon : public KXLogger, private KXMessengerDelegate {
public:
    static constexpr unsigned kMaxPendingRecords = 4096;

    // The one logger of the process, never destroyed.
    static KXLoggerThrDaemon* sharedLogger();

    void logWithLevelFormatArguments(int level, const char* format, va_list arguments) override
        __attribute__((format(printf, 3, 0)));

    // The filter and the send; meant for the main thread.
    void logMessageWithLevel(const std::string& text, int level);

    // The level sent on the wire for a client level (other values: LINFO).
    static VelmoraMessages::LogMessage_MessageLevel getMessageLevelFromLogLevel(int level);
    // "[ALERT]" ... "[EXTENDED]", "[UNKNOWN]" for other values.
    static const char* stringRepresentationForLogLevel(int level);
    // The local time now as "%m/%d %H:%M:%S".
    static boost::optional<std::string> timestamp();

    // The logger session's connection, null while there is none.
    std::shared_ptr<KXMessenger> messenger() const;

    KXLoggerThrDaemon(const KXLoggerThrDaemon&) = delete;
    KXLoggerThrDaemon& operator=(const KXLoggerThrDaemon&) = delete;

private:
    KXLoggerThrDaemon() = default;
    ~KXLoggerThrDaemon() override;

    void recreateMessengerIfNeeded();
    void sendInitMessage();
    void sendLogMessageLogLevel(const std::string& text, int level);
    // Serialises MESSAGE and sends it as one frame on the session.
    void sendMessage(const google::protobuf::MessageLite& message);
    void resetMessenger();

    void messengerReceivedData(KXMessenger&, const KXMessenger::Bytes&) override {}
    void messengerConnectionClosed(KXMessenger&) override;

    // Records of other threads posted to the main queue and not yet handled,
    // and those dropped because too many were.
    std::atomic<unsigned> pending_{0};
    std::atomic<unsigned> dropped_{0};

    mutable std::recursive_mutex locker_;
    std::shared_ptr<KXMessenger> messenger_;
};
