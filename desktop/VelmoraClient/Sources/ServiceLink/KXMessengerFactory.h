#pragma once
// Where every service session gets its connection.
//
// messengerForCurrentConfig() answers a messenger, without delegate, on a new
// connection to the service socket (platform::Paths::serviceSocketPath()),
// only while the service process runs and its socket is in place; otherwise
// null, without trying to connect. The messenger lives on the calling
// thread's loop.

#include <memory>

class KXMessenger;

class KXMessengerFactory {
public:
    KXMessengerFactory() = delete;
    static std::shared_ptr<KXMessenger> messengerForCurrentConfig();
};
