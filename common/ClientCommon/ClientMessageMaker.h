#pragma once
// Builders of the few messages the logger and the analytics sender send.
// Each one clears the message it is given first, so a message can be reused;
// every message they build has all its required fields set and serialises.

#include <string>

#include <boost/optional.hpp>

#include "common/Messages/ClientMessage.pb.h"
#include "common/Messages/LogMessage.pb.h"

namespace VelmoraClientCommon {

class ClientMessageMaker {
public:
    ClientMessageMaker() = delete;

    // An opening frame carries only its messageType, set explicitly, so it
    // serialises to the two bytes 0x08 and the type number.
    static void makeLogSettingsBeginMessage(VelmoraMessages::ClientMessage& message);
    static void makeClientLoggerBeginMessage(VelmoraMessages::ClientMessage& message);
    static void makeAnalyticsBeginMessage(VelmoraMessages::ClientMessage& message);

    // Sets timestamp and level only when given; message always.
    static void makeClientLogMessage(VelmoraMessages::LogMessage& message, const std::string& text,
                                     const boost::optional<std::string>& timestamp,
                                     const boost::optional<VelmoraMessages::LogMessage_MessageLevel>& level);
};

}  // namespace VelmoraClientCommon
