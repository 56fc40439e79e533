#include "desktop/Music/Sources/KXCoreSBCEncoder.h"

#include <sched.h>

#include <algorithm>

#include "desktop/Music/Sources/KXCoreSBCAPI.h"
#include "platform/base/TaskGroup.h"

namespace {

// The queue every encoder's parts run on, kept for the process.
const std::shared_ptr<platform::TaskQueue>& partsQueue() {
    static auto* const queue = new std::shared_ptr<platform::TaskQueue>(
        platform::TaskQueue::create("com.korvex.KXCoreSBCEncoder.parts", KXCoreSBCEncoder::kMostParts - 1));
    return *queue;
}

// How many parts at once: as many as the processors this process may run
// on (its affinity), up to kMostParts.
size_t partsAtOnce() {
    static const size_t parts = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        return std::clamp<size_t>(size_t(processors), 1, KXCoreSBCEncoder::kMostParts);
    }();
    return parts;
}

// Encodes whole frames of DATA (LENGTH bytes) with API, appending to OUT;
// answers the bytes used, which stop short at a frame the encoder refuses.
size_t encodeFrames(KXCoreSBCAPI& api, const uint8_t* data, size_t length, std::vector<uint8_t>& out) {
    const size_t block = api.getInputBlockSize();
    const size_t window = api.getInputBufferSize() ? api.getInputBufferSize() : 5120;
    size_t processed = 0;
    while (length - processed >= block) {
        const size_t rest = length - processed;
        size_t consumed = 0, produced = 0;
        const uint8_t* frame = nullptr;
        api.encode(data + processed, rest < window ? rest : window, consumed, frame, produced);
        if (frame && produced) out.insert(out.end(), frame, frame + produced);
        processed += consumed;
        if (consumed == 0 && produced == 0) break;
    }
    return processed;
}

}  // namespace

// One part of a buffer: its frames, the frame its encoder is given first,
// and what came out.
struct KXCoreSBCEncoder::Part {
    std::shared_ptr<KXCoreSBCAPI> api;
    const uint8_t* primer = nullptr;  // null: the encoder continues the stream
    const uint8_t* data = nullptr;
    size_t length = 0;
    std::vector<uint8_t> out;
    size_t processed = 0;
    bool whole() const { return processed == length; }

    void run() {
        if (primer) {
            std::vector<uint8_t> dropped;
            const size_t block = api->getInputBlockSize();
            if (encodeFrames(*api, primer, block, dropped) != block) return;
        }
        out.reserve(length / api->getInputBlockSize() * api->getOutputBlockSize());
        processed = encodeFrames(*api, data, length, out);
    }
};

KXCoreSBCEncoder::~KXCoreSBCEncoder() { stop(); }

bool KXCoreSBCEncoder::startWithConfig(const Music::SBC::Config& config) {
    stop();
    auto api = std::make_shared<KXCoreSBCAPI>();
    // A failed start leaves the encoder stopped.
    if (api->init(config) != 0) return false;
    config_ = config;
    apis_.push_back(std::move(api));
    return true;
}

void KXCoreSBCEncoder::stop() { apis_.clear(); }

std::shared_ptr<KXCoreSBCAPI> KXCoreSBCEncoder::encoderForPart(size_t part) {
    if (part < apis_.size()) return apis_[part];
    auto api = std::make_shared<KXCoreSBCAPI>();
    if (api->init(config_) != 0) return nullptr;
    apis_.push_back(api);
    return api;
}

bool KXCoreSBCEncoder::encode(const uint8_t* data, size_t length, size_t& processed, std::vector<uint8_t>& out) {
    processed = 0;
    if (apis_.empty()) return false;
    const size_t block = apis_[0]->getInputBlockSize();
    if (block == 0) return true;
    const size_t frames = length / block;
    const size_t wanted = std::clamp<size_t>(frames / kFramesPerPart, 1, partsAtOnce());
    // Part P takes frames [P x frames / parts, (P + 1) x frames / parts).
    std::vector<Part> parts(1);
    parts[0].api = apis_[0];
    for (size_t p = 1; p < wanted; ++p) {
        auto api = encoderForPart(p);
        if (!api) break;
        parts.push_back(Part{});
        parts.back().api = std::move(api);
    }
    for (size_t p = 0; p < parts.size(); ++p) {
        const size_t first = p * frames / parts.size(), end = (p + 1) * frames / parts.size();
        parts[p].data = data + first * block;
        parts[p].length = (end - first) * block;
        if (p > 0) parts[p].primer = data + (first - 1) * block;
    }
    if (parts.size() == 1) {
        parts[0].run();
    } else {
        // The tasks touch the buffer and the parts: whatever happens here, the
        // group's end waits for them all before this returns or throws.
        platform::TaskGroup others(partsQueue());
        for (size_t p = 1; p < parts.size(); ++p) others.post([part = &parts[p]] { part->run(); });
        parts[0].run();
    }
    // As one encoder would: the frames up to the first it refused.
    for (Part& part : parts) {
        out.insert(out.end(), part.out.begin(), part.out.end());
        processed += part.processed;
        if (!part.whole()) {
            // This part's encoder holds the stream's state.
            std::swap(apis_[0], *std::find(apis_.begin(), apis_.end(), part.api));
            return true;
        }
    }
    std::swap(apis_[0], *std::find(apis_.begin(), apis_.end(), parts.back().api));
    return true;
}

std::optional<std::vector<uint8_t>> KXCoreSBCEncoder::encodeDataProcessedLength(const std::vector<uint8_t>& data,
                                                                                size_t* processed) {
    std::vector<uint8_t> out;
    size_t used = 0;
    const bool started = encode(data.data(), data.size(), used, out);
    if (processed) *processed = used;
    if (!started) return std::nullopt;
    return out;
}

uint64_t KXCoreSBCEncoder::outputLengthFromInputLength(uint64_t length) const {
    if (apis_.empty() || apis_[0]->getInputBlockSize() == 0) return 0;
    return length / apis_[0]->getInputBlockSize() * apis_[0]->getOutputBlockSize();
}

uint64_t KXCoreSBCEncoder::inputLengthForOutputLength(uint64_t length) const {
    if (apis_.empty() || apis_[0]->getOutputBlockSize() == 0) return 0;
    const uint64_t out = apis_[0]->getOutputBlockSize();
    return (length + out - 1) / out * apis_[0]->getInputBlockSize();
}
