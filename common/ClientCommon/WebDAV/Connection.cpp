/*
 * Gives out request sessions over one private transport and shuts that transport down for good.
 * Connection and sessions hold the same SharedData by shared pointer, so a session kept by a
 * caller can outlive its Connection. Socket closing, transport reset and session release take
 * sendMutex, while the flags have dataMutex so that a termination can be announced during a
 * transfer.
 */
#include "common/ClientCommon/WebDAV/Connection.h"

#include "common/ClientCommon/WebDAV/Sender.h"

namespace WebDav {

// The one session type: owns its sender. Releasing a transfer session sends
// the close request and closes the transport's sockets; releasing a default
// session only disarms its heartbeat.
class Connection::InternalSession final : public Session {
public:
    static std::shared_ptr<InternalSession> createPtr(const std::shared_ptr<SharedData>& sharedData,
                                                      const std::shared_ptr<SessionSender>& sender) {
        return std::make_shared<InternalSession>(sharedData, sender);
    }

    InternalSession(std::shared_ptr<SharedData> sharedData, std::shared_ptr<SessionSender> sender)
        : sharedData_(std::move(sharedData)), sender_(std::move(sender)) {}

    ~InternalSession() override {
        // resetSession() locks this mutex again on the same thread, which works only because it is
        // recursive.
        std::lock_guard<std::recursive_mutex> lock(sharedData_->sendMutex);
        if (std::dynamic_pointer_cast<TransferSessionSender>(sender_))
            resetSession();
        else
            sender_->stopHeartBeatLoop();
    }

    std::shared_ptr<RequestsSender> getSender() override { return sender_; }

    void resetSession() override {
        std::lock_guard<std::recursive_mutex> lock(sharedData_->sendMutex);
        // The close request travels over the transport, so it has to go out before the sockets are
        // closed.
        sender_->sendCloseConnectionRequest();
        // A terminated connection has reset its transport and must not touch it.
        if (sharedData_->checkTermination().isSuccess()) sharedData_->nativeAPI->closeActiveSockets();
    }

private:
    std::shared_ptr<SharedData> sharedData_;
    std::shared_ptr<SessionSender> sender_;
};

std::shared_ptr<Connection> Connection::createPtr(const ConnectionParams& params,
                                                  const std::shared_ptr<NativeAPI>& nativeAPI) {
    if (!nativeAPI) return nullptr;
    std::shared_ptr<NativeAPI> own = nativeAPI->createInstance();
    if (!own) return nullptr;
    return std::shared_ptr<Connection>(new Connection(std::make_shared<SharedData>(params, std::move(own))));
}

Connection::Connection(std::shared_ptr<SharedData> sharedData) : sharedData_(std::move(sharedData)) {}

Connection::~Connection() {
    // Comes before the release so that a request in progress is cancelled; the session's
    // destructor needs sendMutex and would otherwise wait out the whole request.
    terminate();
    session_.reset();
}

const ConnectionParams& Connection::getParams() const { return sharedData_->params; }

bool Connection::terminate() {
    bool wasTerminated = false;
    {
        // The flag is set before sendMutex is requested: a request in progress holds that mutex
        // and ends early only when its poll sees the flag. This block must close first, since
        // waiting for sendMutex with dataMutex held would deadlock with that poll.
        std::lock_guard<std::recursive_mutex> lock(sharedData_->dataMutex);
        wasTerminated = sharedData_->terminated;
        sharedData_->initialised = false;
        sharedData_->terminated = true;
    }
    std::lock_guard<std::recursive_mutex> lock(sharedData_->sendMutex);
    if (!wasTerminated) sharedData_->nativeAPI->reset();
    return !wasTerminated;
}

bool Connection::isTerminated() const {
    std::lock_guard<std::recursive_mutex> lock(sharedData_->dataMutex);
    return sharedData_->terminated;
}

void Connection::closeActiveSockets() {
    std::lock_guard<std::recursive_mutex> lock(sharedData_->sendMutex);
    if (!isTerminated()) sharedData_->nativeAPI->closeActiveSockets();
}

std::shared_ptr<Session> Connection::createDefaultSession() {
    // Drops one reference only: while a caller still holds the old session, its destructor, and
    // with it the disarming of its heartbeat, is put off.
    session_.reset();
    session_ = InternalSession::createPtr(sharedData_, DefaultSessionSender::createPtr(sharedData_));
    return session_;
}

std::shared_ptr<Session> Connection::createTransferSession() {
    session_.reset();
    return InternalSession::createPtr(sharedData_, TransferSessionSender::createPtr(sharedData_));
}

void Connection::resetSession() { session_.reset(); }

std::shared_ptr<Session> Connection::currentSession() const { return session_; }

}  // namespace WebDav
