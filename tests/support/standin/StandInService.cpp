#include "tests/support/standin/StandInService.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <json/reader.h>

#include "common/ServiceCommon/hex_codec.h"
#include "platform/base/Paths.h"
#include "platform/base/EventLoop.h"
#include "tests/support/TestEnvironment.h"

namespace testsupport {

StandInService::~StandInService() { stop(); }

bool StandInService::start(const Options& options) {
    stop();
    socketPath_ = options.socketPath.empty() ? platform::Paths::serviceSocketPath() : options.socketPath;
    controlPath_ = socketPath_ + ".control";
    recordPath_ = makeTempDir("velmorad") + "/record.jsonl";
    records_.clear();
    recordOffset_ = 0;

    std::vector<std::string> args = {tool("velmorad"), "--socket", socketPath_, "--control", controlPath_, "--record",
                                     recordPath_,
                                     // A test program that dies without stop() takes its service along.
                                     "--parent", std::to_string(getpid())};
    if (options.slowMs > 0) args.insert(args.end(), {"--slow", std::to_string(options.slowMs)});
    if (options.verbose) args.push_back("--verbose");
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    platform::LaunchOptions launch;
    launch.arguments = std::move(args);
    auto started = platform::Process::start(launch);
    if (!started) return false;
    process_.emplace(std::move(started).value());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (connectControl() && command("ping") == "ok") return true;
        if (!process_->running()) {
            process_.reset();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return false;
}

bool StandInService::connectControl() {
    if (control_ >= 0) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (controlPath_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, controlPath_.c_str(), controlPath_.size() + 1);
    control_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (control_ >= 0 && connect(control_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (control_ >= 0) close(control_);
    control_ = -1;
    return false;
}

std::string StandInService::command(const std::string& line) {
    if (!connectControl()) return "";
    const std::string text = line + "\n";
    if (send(control_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "";
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{control_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t got = recv(control_, &c, 1, 0);
        if (got <= 0) break;
        if (c == '\n') return answer;
        answer.push_back(c);
    }
    close(control_);
    control_ = -1;
    return "";
}

void StandInService::stop() {
    if (!process_) return;
    command("quit");
    if (control_ >= 0) close(control_);
    control_ = -1;
    // Asked to quit: a service that has not ended within a while is killed
    // as its Process goes.
    (void)process_->waitFor(std::chrono::seconds(5));
    process_.reset();
}

const std::vector<Json::Value>& StandInService::records() {
    std::ifstream in(recordPath_, std::ios::binary);
    if (!in) return records_;
    in.seekg(static_cast<std::streamoff>(recordOffset_));
    std::string line;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Only whole lines count; a line still being written is read next time.
    while (std::getline(in, line) && !in.eof()) {
        recordOffset_ += line.size() + 1;
        Json::Value value;
        std::string errors;
        if (reader->parse(line.data(), line.data() + line.size(), &value, &errors)) records_.push_back(value);
    }
    return records_;
}

std::vector<Json::Value> StandInService::received(const std::string& session) {
    std::vector<Json::Value> out;
    for (const auto& r : records())
        if (r["event"].asString() == "received" && (session == "any" || r["session"].asString() == session))
            out.push_back(r);
    return out;
}

std::optional<Json::Value> StandInService::waitForRecord(const std::function<bool(const Json::Value&)>& pred,
                                                         std::chrono::milliseconds timeout) {
    std::optional<Json::Value> found;
    platform::EventLoop::current().runUntil(
        [&] {
            for (const auto& r : records())
                if (pred(r)) {
                    found = r;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

bool StandInService::waitForReceived(const std::string& session, std::size_t count, std::chrono::milliseconds timeout) {
    return platform::EventLoop::current().runUntil([&] { return received(session).size() >= count; }, timeout);
}

bool StandInService::waitForConnections(const std::string& session, int count, std::chrono::milliseconds timeout) {
    return platform::EventLoop::current().runUntil(
        [&] { return command("count " + session) == "ok " + std::to_string(count); }, timeout);
}

std::string StandInService::hex(const std::string& bytes) {
    return VelmoraServiceCommon::hex_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace testsupport
