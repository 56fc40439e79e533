// Frames per second (100-byte payloads) and bytes per second (1 MiB payloads)
// through KXMessenger to the stand-in service (a logger session of
// tools/velmorad, started here), side by side with a plain blocking write
// loop of the same frames over a socketpair whose other end a thread drains.
// Prints the messenger's share of the plain loop's rate.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/Messages/ClientMessage.pb.h"
#include "common/Messages/LogMessage.pb.h"
#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "platform/base/EventLoop.h"
#include "platform/process/Process.h"

namespace {

using namespace std::chrono_literals;

// The stand-in service, started once for the whole run on a socket in a
// temporary folder, with nothing recorded.
class StandIn {
public:
    bool start() {
        char dir[] = "/tmp/velmora-messenger-bench-XXXXXX";
        if (!mkdtemp(dir)) return false;
        dir_ = dir;
        socketPath_ = dir_ + "/velmorad.socket";
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return false;
        std::string program(self, static_cast<std::size_t>(n));
        program = program.substr(0, program.find_last_of('/')) + "/velmorad";
        // --parent: a benchmark that dies early takes its service along.
        platform::LaunchOptions options;
        options.arguments = {program, "--socket", socketPath_, "--parent", std::to_string(getpid())};
        auto started = platform::Process::start(options);
        if (!started) return false;
        service_.emplace(std::move(*started));
        for (int i = 0; i < 2000; ++i) {
            const int fd = connect();
            if (fd >= 0) {
                close(fd);
                return true;
            }
            usleep(5000);
        }
        return false;
    }
    ~StandIn() {
        if (service_) (void)service_->terminate(std::chrono::seconds(5));
        if (!dir_.empty()) {
            unlink(socketPath_.c_str());
            unlink((socketPath_ + ".control").c_str());
            rmdir(dir_.c_str());
        }
    }
    // A new connection to the service, or -1.
    int connect() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socketPath_.size() >= sizeof address.sun_path) return -1;
        std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

private:
    std::optional<platform::Process> service_;
    std::string dir_;
    std::string socketPath_;
};

StandIn& standIn() {
    static StandIn service;
    return service;
}

// A LogMessage whose serialised form is exactly SIZE bytes: its one field is
// a tag byte, the text's length (K varint bytes) and the text.
std::string logPayload(std::size_t size) {
    for (std::size_t k = 1; k <= 5 && k + 1 < size; ++k) {
        VelmoraMessages::LogMessage message;
        message.set_message(std::string(size - 1 - k, 'p'));
        std::string bytes = message.SerializeAsString();
        if (bytes.size() == size) return bytes;
    }
    std::abort();
}

// A socketpair whose far end is read and thrown away by a thread of its own.
struct DrainedPair {
    int near = -1;
    int far = -1;
    std::thread reader;

    DrainedPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        near = fds[0];
        far = fds[1];
        reader = std::thread([fd = far] {
            std::vector<char> buffer(1 << 20);
            while (read(fd, buffer.data(), buffer.size()) > 0) {
            }
        });
    }
    // Closes the near end (unless a messenger took it), lets the reader finish.
    void finish(bool closeNear) {
        if (closeNear) close(near);
        reader.join();
        close(far);
    }
};

std::string frame(std::size_t payloadSize) {
    const auto length = static_cast<std::uint32_t>(payloadSize);
    std::string bytes(reinterpret_cast<const char*>(&length), 4);
    bytes += logPayload(payloadSize);
    return bytes;
}

void plainLoop(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string bytes = frame(size);
    DrainedPair pair;
    for (auto _ : state) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(pair.near, bytes.data() + done, bytes.size() - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    pair.finish(true);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

struct CountingDelegate : KXMessengerDelegate {
    int64_t sent = 0;
    void messengerReceivedData(KXMessenger&, const KXMessenger::Bytes&) override {}
    void messengerSentSuccessfully(KXMessenger&) override { ++sent; }
};

void throughMessenger(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string payload = logPayload(size);
    const int fd = standIn().connect();
    if (fd < 0) {
        state.SkipWithError("the stand-in service does not answer");
        return;
    }
    CountingDelegate delegate;
    auto messenger = KXMessenger::create(fd, &delegate);
    auto& loop = platform::EventLoop::current();
    VelmoraMessages::ClientMessage begin;
    begin.set_messagetype(VelmoraMessages::ClientMessage_MessageType_CLIENT_LOGGER_BEGIN);
    messenger->startSendingData(begin.SerializeAsString());
    loop.runUntil([&] { return delegate.sent == 1; }, 10s);
    delegate.sent = 0;
    // As a program's main loop would: hand frames over while a few are
    // waiting, and let the loop run (it wakes when the socket has room) when
    // the backlog grows.
    const std::size_t backlog = std::clamp<std::size_t>((4u << 20) / size, 2, 64);
    int64_t handed = 0;
    for (auto _ : state) {
        bool taken;
        if (size <= 4096) {
            taken = messenger->startSendingData(std::string_view(payload));
        } else {
            // The caller's freshly serialised message, handed over without a copy.
            state.PauseTiming();
            std::string bytes = payload;
            state.ResumeTiming();
            taken = messenger->startSendingData(std::move(bytes));
        }
        if (!taken) std::abort();
        ++handed;
        if (messenger->queuedFrameCount() >= backlog)
            loop.runUntil([&] { return messenger->queuedFrameCount() < backlog / 2; }, 60s);
    }
    loop.runUntil([&] { return delegate.sent == handed; }, 60s);
    messenger.reset();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> itemsPerSecond, bytesPerSecond;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            auto items = run.counters.find("items_per_second");
            auto bytes = run.counters.find("bytes_per_second");
            if (items != run.counters.end()) itemsPerSecond[name] = items->second;
            if (bytes != run.counters.end()) bytesPerSecond[name] = bytes->second;
        }
    }
};

}  // namespace

BENCHMARK(plainLoop)->Name("plain_loop/100B")->Arg(100)->UseRealTime();
BENCHMARK(throughMessenger)->Name("messenger/100B")->Arg(100)->UseRealTime();
BENCHMARK(plainLoop)->Name("plain_loop/1MiB")->Arg(1 << 20)->UseRealTime();
BENCHMARK(throughMessenger)->Name("messenger/1MiB")->Arg(1 << 20)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!standIn().start()) {
        std::fprintf(stderr, "messenger_bench: cannot start the stand-in service velmorad next to this program\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [](const std::map<std::string, double>& m, const std::string& prefix) {
        for (const auto& [name, value] : m)
            if (name.rfind(prefix, 0) == 0) return value;
        return 0.0;
    };
    const double plainFrames = find(reporter.itemsPerSecond, "plain_loop/100B");
    const double messengerFrames = find(reporter.itemsPerSecond, "messenger/100B");
    const double plainBytes = find(reporter.bytesPerSecond, "plain_loop/1MiB");
    const double messengerBytes = find(reporter.bytesPerSecond, "messenger/1MiB");
    if (plainFrames > 0 && messengerFrames > 0)
        std::printf("100-byte frames: messenger %.0f frames/s, plain loop %.0f frames/s, ratio %.2f (goal >= 0.5)\n",
                    messengerFrames, plainFrames, messengerFrames / plainFrames);
    if (plainBytes > 0 && messengerBytes > 0)
        std::printf("1 MiB frames: messenger %.1f MB/s, plain loop %.1f MB/s, ratio %.2f (goal >= 0.5)\n",
                    messengerBytes / 1e6, plainBytes / 1e6, messengerBytes / plainBytes);
    benchmark::Shutdown();
    return 0;
}
