/*
 * Fills protobuf messages that the caller owns. The opening frames share one helper and differ
 * only in their type, while a log line goes into a separate LogMessage, field by field. Nothing is
 * sent or kept here.
 */
#include "common/ClientCommon/ClientMessageMaker.h"

namespace VelmoraClientCommon {

namespace {

void makeBegin(VelmoraMessages::ClientMessage& message, VelmoraMessages::ClientMessage_MessageType type) {
    // Clearing has to come first, as it would also wipe a type already set.
    message.Clear();
    message.set_messagetype(type);
}

}  // namespace

void ClientMessageMaker::makeLogSettingsBeginMessage(VelmoraMessages::ClientMessage& message) {
    makeBegin(message, VelmoraMessages::ClientMessage_MessageType_LOG_SETTINGS_BEGIN);
}

void ClientMessageMaker::makeClientLoggerBeginMessage(VelmoraMessages::ClientMessage& message) {
    makeBegin(message, VelmoraMessages::ClientMessage_MessageType_CLIENT_LOGGER_BEGIN);
}

void ClientMessageMaker::makeAnalyticsBeginMessage(VelmoraMessages::ClientMessage& message) {
    makeBegin(message, VelmoraMessages::ClientMessage_MessageType_ANALYTICS_BEGIN);
}

void ClientMessageMaker::makeClientLogMessage(VelmoraMessages::LogMessage& message, const std::string& text,
                                              const boost::optional<std::string>& timestamp,
                                              const boost::optional<VelmoraMessages::LogMessage_MessageLevel>& level) {
    message.Clear();
    // After the clear, an absent timestamp or level stays unset instead of carrying over from the
    // previous line.
    if (timestamp) message.set_timestamp(*timestamp);
    if (level) message.set_level(*level);
    message.set_message(text);
}

}  // namespace VelmoraClientCommon
