#pragma once
// The process-wide service logger, the sink of the logging front end's
// service channel (common/Logging/Log.h; installed by
// KXLogging::installServiceSink(), see KXLog.h): filters records by the
// configured level and sends each remaining one as a LogMessage frame on a
// logger session of its own.
//
// Guarantees:
// - logWithLevelFormatArguments() hands the record to the front end, which
//   formats it on the calling thread and scrubs it in the sink.
// - logScrubbedText() (the sink's delivery): on the main thread the record is
//   filtered and sent at once; from any other thread it is posted to
//   platform::EventLoop::main() and handled there, so records reach the
//   service in main-queue order.
// - At most kMaxPendingRecords records of other threads wait for the main
//   queue at a time; beyond that records are dropped and counted, and once
//   the main thread has caught up a warning record tells how many were lost.
// - The session is opened by the first record that passes the filter while
//   the service runs (opening ClientMessage first, then the record), dropped
//   when the service closes it and opened again by the next record. A record
//   that finds no service is lost; nothing is buffered.
// - The limit is KXConfiguredLogLevel(): read from the configuration file by
//   the first record, fixed for the process. The logger asks nothing of the
//   client shell, so the shell may log while it is being made.
// - Never throws; a failed send is ignored. The connection's life cycle is
//   KXServiceSession's.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <boost/optional.hpp>

#include "common/Messages/LogMessage.pb.h"
#include "desktop/KorvexMacToolkit/KXLogger.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXServiceSession.h"

class KXLoggerThrDaemon : public KXLogger, private KXServiceSession {
public:
    static constexpr unsigned kMaxPendingRecords = 4096;

    // The one logger of the process, never destroyed.
    static KXLoggerThrDaemon* sharedLogger();

    void logWithLevelFormatArguments(int level, const char* format, va_list arguments) override
        __attribute__((format(printf, 3, 0)));

    // A record the front end's sink has formatted and scrubbed.
    void logScrubbedText(int level, std::string text);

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
    KXLoggerThrDaemon();
    ~KXLoggerThrDaemon() override;

    void recreateMessengerIfNeeded();
    void sendInitMessage();
    void sendLogMessageLogLevel(const std::string& text, int level);
    // Serialises MESSAGE and sends it as one frame on the session.
    void sendMessage(const google::protobuf::MessageLite& message);

    // KXServiceSession
    void sessionClosed() override;

    // Records of other threads posted to the main queue and not yet handled,
    // and those dropped because too many were.
    std::atomic<unsigned> pending_{0};
    std::atomic<unsigned> dropped_{0};

    // Around connecting and sending, and the connection's end.
    mutable std::recursive_mutex locker_;
};
