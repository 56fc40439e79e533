#include "common/ClientCommon/Music/TrackGainCache.h"

#include <sys/stat.h>

#include <cmath>

#include <json/value.h>
#include <json/writer.h>

#include "common/ClientCommon/Util/JsonReader.h"

namespace Music {

namespace {

constexpr const char* kGains = "gains";

bool usableFactor(double factor) { return std::isfinite(factor) && factor > 0; }

}  // namespace

TrackGainCache::TrackGainCache(const std::string& text, Writer writer) : writer_(std::move(writer)) {
    if (text.empty()) return;
    const auto read = KX::readJson(text, kMaxTextSize);
    if (!read || !read->isObject()) return;
    const Json::Value& gains = (*read)[kGains];
    if (!gains.isArray()) return;
    for (const Json::Value& entry : gains) {
        if (gains_.size() >= kMaxEntries) break;
        if (!entry.isObject() || !entry["path"].isString() || !entry["size"].isUInt64() ||
            !entry["modified"].isInt64() || !entry["factor"].isDouble())
            continue;
        const double factor = entry["factor"].asDouble();
        if (!usableFactor(factor)) continue;
        gains_[entry["path"].asString()] =
            Entry{FileVersion{entry["size"].asUInt64(), entry["modified"].asInt64()}, factor};
    }
}

std::optional<TrackGainCache::FileVersion> TrackGainCache::versionOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileVersion{static_cast<uint64_t>(st.st_size),
                       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<double> TrackGainCache::find(const std::string& path, const FileVersion& version) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = gains_.find(path);
    if (found == gains_.end() || !(found->second.version == version)) return std::nullopt;
    return found->second.factor;
}

void TrackGainCache::keep(const std::string& path, const FileVersion& version, double factor) {
    if (!usableFactor(factor)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = gains_[path];
    if (entry.version == version && entry.factor == factor) return;
    entry = Entry{version, factor};
    if (writer_) writer_(path, version, factor);
}

size_t TrackGainCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gains_.size();
}

std::string TrackGainCache::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return textLocked();
}

std::string TrackGainCache::textLocked() const {
    Json::Value root(Json::objectValue);
    Json::Value& gains = root[kGains] = Json::Value(Json::arrayValue);
    for (const auto& [path, entry] : gains_) {
        Json::Value item(Json::objectValue);
        item["path"] = path;
        item["size"] = Json::UInt64(entry.version.size);
        item["modified"] = Json::Int64(entry.version.modifiedNs);
        item["factor"] = entry.factor;
        gains.append(std::move(item));
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, root) + "\n";
}

}  // namespace Music
