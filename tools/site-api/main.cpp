// site-api: a stand-in of the maker's web API and OAuth token endpoint, for
// tests and for people trying the music sign-in without the real service.
// HTTPS on 127.0.0.1 only; one thread per connection, keep-alive honoured.
// See usage() for the calls served and the control calls that steer it.

#include "common/ClientCommon/UrlCodec.h"

#include "platform/base/AtomicFile.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <map>
#include <optional>
#include <cstdlib>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Compared as plain text by token(), after the word "Basic " and without any decoding, so a client
// has to send exactly these characters.
const char* const kBasicToken = "Tq3RkW8zNv5bXh2LmP7cYd4GsJ9fQa6HtE1wUo8KrZ5nVb3MxC0y";
// One MiB for each request. serve() hands it to the parser, and a larger body makes the read fail:
// the connection then ends without an answer and the request never reaches State, so it is neither
// counted nor logged.
constexpr std::size_t kMaxRequestBody = 1024 * 1024;

void usage(std::ostream& out) {
    out << "Usage: site-api --cert FILE --key FILE [--port N] [--port-file FILE] [--log FILE]\n"
           "\n"
           "A stand-in of the web API and its token endpoint over HTTPS on 127.0.0.1.\n"
           "  --cert FILE       server certificate chain (PEM)\n"
           "  --key FILE        its private key (PEM)\n"
           "  --port N          port to listen on (0, the default: a free one)\n"
           "  --port-file FILE  write the port there once listening\n"
           "  --log FILE        append one JSON line per request (method, path, headers, body)\n"
           "\n"
           "Served (bearer token required; a wrong or old one answers 401):\n"
           "  GET  /1/user/-/devices.json        GET /1/user/-/devices/device/ID/keys.json?keyType=...\n"
           "  GET  /oktu/v1/-/devices/ID/storage GET /oktu/v1/-/devices/ID/services  (ID: a device's id or wireId)\n"
           "  POST /oktu/v1/SERVICE/devices/ID/storage  (reserve; bumps storageVersion)\n"
           "  GET  /1/user/-/profile.json        POST /oauth2/token (refresh-token and password grants, Basic auth)\n"
           "Control (no token; JSON bodies):\n"
           "  POST /_control/tokens  {\"access\":A,\"refresh\":R[,\"username\":U,\"password\":P]}\n"
           "                         current pair, and the account its password grant accepts\n"
           "  POST /_control/devices [ ...device list... ]\n"
           "  POST /_control/fault   {\"path\":PREFIX,\"kind\":K,\"times\":N,...}  N=-1: always\n"
           "       kinds: status (\"status\",\"body\"), unauthorized (401), garbage, huge (\"bytes\"),\n"
           "              slow (\"delayMs\" before the answer), held (the answer waits for /_control/release),\n"
           "              silent (never answers), drop (status line, then close)\n"
           "  POST /_control/release answer every held request\n"
           "  POST /_control/clear   drop every fault and answer every held request\n"
           "  GET  /_control/state   tokens, storage version, the services' bookings, request and refresh counts, and per\n"
           "                          Authorization value the most requests answered at once\n"
           "                          since the last clear (\"mostInFlight\")\n"
           "  GET  /_control/requests  every request so far, as a JSON array\n";
}

// A disturbance set through /_control/fault. State keeps these in the order they came, and
// takeFault() spends them.
struct Fault {
    std::string path;  // prefix; "" or "*": every call
    std::string kind;
    int status = 500;
    std::string body;
    std::size_t bytes = 0;
    int delayMs = 0;
    // A positive count falls by one with each matching call, and the fault goes away at 0. A count
    // that starts at 0 or below is never lowered, so that fault stays until /_control/clear.
    int times = 1;
};

// What State answers and serve() carries out. serve() looks at silent first, then drop, and either
// one makes it ignore status and body.
struct Reply {
    unsigned status = 200;
    std::string body;
    int delayMs = 0;
    bool silent = false;
    bool drop = false;
};

// Requests being answered at once per Authorization value, and the most seen
// since the last clear.
struct InFlight {
    // Separate from State's mutex because serve() enters and leaves outside State. State takes
    // this one while it holds its own, so code holding this mutex must not call into State.
    std::mutex mutex;
    std::map<std::string, int> now;
    std::map<std::string, int> most;

    void enter(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex);
        // A new key starts at 0 in both maps. With two overlapping requests, now goes 1, 2 and
        // most follows to 2; when one leaves, now is 1 and most stays 2. A clear empties most but
        // not now, so with one request still under way the next one to enter records 2.
        most[key] = std::max(most[key], ++now[key]);
    }
    void leave(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex);
        --now[key];
    }
} inFlight;

std::string str(beast::string_view view) { return std::string(view.data(), view.size()); }

// An empty indentation puts the whole value on one line, which the log file needs for its one line
// per request.
std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool parse(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The reader reports bad syntax by its result but throws on input nested too deeply. Both come
    // out as false, so callers have one failure to handle.
    try {
        return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
    } catch (const std::exception&) {
        return false;
    }
}

// The state all connection threads share. handle() does its work under one mutex and returns a
// Reply; the slow parts (delays, holds, writing to the socket) are left to serve(), so a request
// kept waiting does not block the others.
class State {
public:
    explicit State(std::string logPath) : logPath_(std::move(logPath)) {
        devices_ = Json::Value(Json::arrayValue);
        Json::Value watch;
        watch["id"] = "W1";
        watch["deviceVersion"] = "Vela";
        watch["wireId"] = "AABBCCDDEEFF";
        watch["ipv4addr"] = "127.0.0.1";
        watch["ssid"] = "home";
        watch["features"].append("MUSIC");
        watch["features"].append("GPS");
        devices_.append(watch);
        // Has no wireId, so the storage calls find it by "T1" alone, while the first device
        // answers to "W1" and to its wire id.
        Json::Value tracker;
        tracker["id"] = "T1";
        tracker["deviceVersion"] = "Band";
        tracker["features"].append("STEPS");
        devices_.append(tracker);
        Json::Value music;
        music["id"] = "c208d66e-e0ae-36ab-e97d-e8ddd63c2aea";
        music["serviceName"] = "Music";
        music["allocatedBytes"] = Json::UInt64(0);
        music["numEntities"] = Json::UInt64(0);
        music["appId"] = "music";
        music["logoUrl"] = "https://example.invalid/music.png";
        music["entityType"] = "track";
        music["storageBarColorCode"] = "#00B0B9";
        music["isActivated"] = true;
        services_.append(music);
    }

    // The order of the steps matters. Logging comes first, so faulted and refused requests are
    // recorded too. Control calls come before the faults, so a fault for "*" cannot shut out the
    // call that clears it. Faults come before the token check, so they also strike requests with a
    // good token.
    Reply handle(const http::request<http::string_body>& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string target = str(request.target());
        // Without a '?' find() gives npos and substr() keeps the whole target. The query stays in
        // target for call(), which needs it for the key type.
        const std::string path = target.substr(0, target.find('?'));
        log(request);
        if (path.rfind("/_control/", 0) == 0) return control(request, path);
        ++requests_;
        if (auto fault = takeFault(path)) return *fault;
        // Has to precede the bearer check: this endpoint is called with Basic authorization, often
        // just when the access token is no longer good.
        if (path == "/oauth2/token" && request.method() == http::verb::post) return token(request);
        if (str(request[http::field::authorization]) != "Bearer " + access_)
            return {401, R"({"errors":[{"errorType":"invalid_token","message":"Access token invalid"}]})"};
        return call(request, path, target);
    }

private:
    Reply control(const http::request<http::string_body>& request, const std::string& path) {
        Json::Value body;
        if (request.method() == http::verb::post && !request.body().empty() && !parse(request.body(), body))
            return {400, R"({"error":"body is not JSON"})"};
        if (path == "/_control/tokens") {
            // The pair is replaced as a whole. A member left out becomes an empty string, so a
            // call without "username" also turns the password grant off.
            access_ = body["access"].asString();
            refresh_ = body["refresh"].asString();
            username_ = body.get("username", "").asString();
            password_ = body.get("password", "").asString();
        } else if (path == "/_control/devices") {
            // Replaces the list rather than adding to it. The entries are not checked here, which
            // is why knownDevice() tests their types.
            devices_ = body;
        } else if (path == "/_control/fault") {
            Fault f;
            f.path = body.get("path", "").asString();
            f.kind = body.get("kind", "status").asString();
            // The default depends on the kind, 401 for "unauthorized" and 500 otherwise, but a
            // "status" in the body wins for both.
            f.status = body.get("status", f.kind == "unauthorized" ? 401 : 500).asInt();
            f.body = body.get("body", "").asString();
            f.bytes = body.get("bytes", 8 * 1024 * 1024).asUInt();
            f.delayMs = body.get("delayMs", 0).asInt();
            f.times = body.get("times", 1).asInt();
            // Added at the end, so of two faults matching the same path the older one is used up
            // first.
            faults_.push_back(f);
        } else if (path == "/_control/release") {
            releaseHeld();
        } else if (path == "/_control/clear") {
            faults_.clear();
            releaseHeld();
            // Taken after mutex_, which handle() already holds. The counts of requests still under
            // way are kept, because their threads will yet call leave().
            std::lock_guard<std::mutex> lock(inFlight.mutex);
            inFlight.most.clear();
        } else if (path == "/_control/state") {
            Json::Value state;
            state["access"] = access_;
            state["refresh"] = refresh_;
            state["storageVersion"] = version();
            state["services"] = services_;
            state["requests"] = requests_;
            state["refreshes"] = refreshes_;
            std::lock_guard<std::mutex> lock(inFlight.mutex);
            // The keys are whole Authorization values, scheme included; requests without that
            // header are counted together under the empty key.
            for (const auto& [authorization, most] : inFlight.most) state["mostInFlight"][authorization] = most;
            return {200, compact(state)};
        } else if (path == "/_control/requests") {
            return {200, compact(log_)};
        } else {
            return {404, R"({"error":"unknown control call"})"};
        }
        return {200, "{}"};
    }

    // Picks the first fault whose prefix matches and uses it up by one; later matches wait for
    // later calls. A Reply takes the place of the real answer, while nullopt lets handle() go on
    // to make it.
    std::optional<Reply> takeFault(const std::string& path) {
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (!(it->path.empty() || it->path == "*" || path.rfind(it->path, 0) == 0)) continue;
            // Copied because the next line may erase the entry, after which the iterator is no
            // longer valid.
            Fault f = *it;
            if (it->times > 0 && --it->times == 0) faults_.erase(it);
            Reply r;
            if (f.kind == "status" || f.kind == "unauthorized") {
                r.status = f.status;
                r.body = f.body;
            } else if (f.kind == "garbage") {
                r.body = "\x01\xff<html>not json {{{";
            } else if (f.kind == "huge") {
                // Still valid JSON, an empty array filled with spaces. The default of 8 MiB gives
                // 8388608 spaces and two brackets, 8388610 bytes.
                r.body = "[" + std::string(f.bytes, ' ') + "]";
            } else if (f.kind == "slow") {  // the real answer, late
                // Only noted here, since sleeping now would keep mutex_ locked and stop every
                // other request. serve() collects the delay and sleeps.
                pendingDelay_ = f.delayMs;
                return std::nullopt;
            } else if (f.kind == "held") {  // the real answer, once released
                std::lock_guard<std::mutex> lock(holdMutex_);
                // Tickets count up from 1, which leaves 0 to mean that nothing is held. The
                // waiting itself is done by serve() in awaitRelease(), outside mutex_.
                pendingHold_ = ++held_;
                return std::nullopt;
            } else if (f.kind == "silent") {
                r.silent = true;
            } else if (f.kind == "drop") {
                r.drop = true;
            }
            return r;
        }
        return std::nullopt;
    }

    Reply token(const http::request<http::string_body>& request) {
        // Counted before any check, so "refreshes" in the state includes refused attempts and
        // password grants.
        ++refreshes_;
        if (str(request[http::field::authorization]) != std::string("Basic ") + kBasicToken)
            return {401, R"({"errors":[{"errorType":"invalid_client"}]})"};
        std::map<std::string, std::string> form;
        std::string body = request.body();
        std::size_t start = 0;
        // Splits the form at '&' first and decodes each half afterwards, so an encoded '&' or '='
        // stays inside its value. For "a=1&b=2" (7 bytes) the parts end at 3 and 7, and start
        // becomes 8, which ends the loop. A part without '=' is skipped, and a repeated name keeps
        // its last value.
        while (start <= body.size()) {
            std::size_t end = body.find('&', start);
            if (end == std::string::npos) end = body.size();
            const std::string part = body.substr(start, end - start);
            const std::size_t eq = part.find('=');
            if (eq != std::string::npos)
                form[VelmoraClientCommon::UrlDecode(part.substr(0, eq))] =
                    VelmoraClientCommon::UrlDecode(part.substr(eq + 1));
            start = end + 1;
        }
        if (form["grant_type"] == "password") return passwordGrant(form);
        // The test for an empty token matters when the control call has set an empty refresh
        // token: a request that leaves the field out would otherwise match it.
        if (form["grant_type"] != "refresh_token" || form["refresh_token"].empty() || form["refresh_token"] != refresh_)
            return {400, R"({"errors":[{"errorType":"invalid_grant","message":"Refresh token invalid"}]})"};
        // Both tokens change together, so the old access token answers 401 and the old refresh
        // token 400 from here on. The process id keeps access tokens of different runs apart.
        ++generation_;
        access_ = "access-" + std::to_string(generation_) + "-" + std::to_string(::getpid());
        // Holds characters that have a meaning in a form body. A client that sends it without
        // encoding has it cut at the '&', and the comparison above then fails.
        refresh_ = "refresh+" + std::to_string(generation_) + "&%/=";
        Json::Value answer;
        answer["access_token"] = access_;
        answer["refresh_token"] = refresh_;
        // In seconds, so 8 hours. It is only told to the client: no clock runs here, and the token
        // stays good until a refresh or a control call replaces it.
        answer["expires_in"] = 28800;
        answer["token_type"] = "Bearer";
        return {200, compact(answer)};
    }

    // The password grant: the account set through /_control/tokens gets the current pair.
    Reply passwordGrant(std::map<std::string, std::string>& form) {
        // An empty user name means no account is set, and without that test a request with both
        // fields missing would be let in. Success hands out the current pair unchanged, so tokens
        // already in use stay valid.
        if (username_.empty() || form["username"] != username_ || form["password"] != password_)
            return {400, R"({"errors":[{"errorType":"invalid_grant","message":"Invalid credentials"}]})"};
        Json::Value answer;
        answer["access_token"] = access_;
        answer["refresh_token"] = refresh_;
        answer["expires_in"] = 28800;
        answer["token_type"] = "Bearer";
        return {200, compact(answer)};
    }

    // The text a client must send back to reserve(). It starts as "v1" and goes up by one with
    // each accepted booking.
    std::string version() const { return "v" + std::to_string(storageVersion_); }

    // The shape that reading the storage and a successful booking both answer with: each service
    // cut down to four members, its "id" renamed "serviceId". The services call starts from it
    // too, then puts the full entries in place of the short ones.
    Json::Value baseStorage() const {
        Json::Value root;
        root["storageVersion"] = version();
        root["totalBytes"] = Json::UInt64(totalBytes_);
        root["services"] = Json::Value(Json::arrayValue);
        for (const auto& s : services_) {
            Json::Value e;
            e["serviceId"] = s["id"];
            e["serviceName"] = s["serviceName"];
            e["allocatedBytes"] = s["allocatedBytes"];
            e["numEntities"] = s["numEntities"];
            root["services"].append(e);
        }
        return root;
    }

    Reply call(const http::request<http::string_body>& request, const std::string& path, const std::string& target) {
        const bool get = request.method() == http::verb::get;
        const bool post = request.method() == http::verb::post;
        // "/1/user/-/devices/device/W1/keys.json" gives 7 parts with the id at index 5;
        // "/oktu/v1/-/devices/W1/storage" gives 6 with the service at 2 and the id at 4. The size
        // is tested before any index is used.
        const auto parts = split(path);
        if (get && path == "/1/user/-/devices.json") return {200, compact(devices_)};
        if (get && path == "/1/user/-/profile.json")
            return {200, R"({"user":{"displayName":"Test User","encodedId":"2ABC9Z","timezone":"UTC"}})"};
        // The key type is looked for in target because path has lost its query. With another key
        // type, or none, the call falls through to the 404 at the end.
        if (get && parts.size() == 7 && parts[6] == "keys.json" &&
            target.find("keyType=EKCBCHJD_VOJLX") != std::string::npos) {
            if (!knownDevice(parts[5])) return {404, R"({"errors":[{"errorType":"not_found"}]})"};
            Json::Value root;
            root["data"]["attributes"]["primaryKey"]["key"] = keyOf(parts[5]);
            root["data"]["attributes"]["primaryKey"]["type"] = "EKCBCHJD_VOJLX";
            return {200, compact(root)};
        }
        if (parts.size() == 6 && parts[0] == "oktu" && parts[3] == "devices") {
            if (!knownDevice(parts[4], true)) return {404, R"({"errors":[{"errorType":"not_found"}]})"};
            if (get && parts[2] == "-" && parts[5] == "storage") return {200, compact(baseStorage())};
            if (get && parts[2] == "-" && parts[5] == "services") {
                Json::Value root = baseStorage();
                root["services"] = services_;
                return {200, compact(root)};
            }
            if (post && parts[5] == "storage") return reserve(parts[2], request.body());
        }
        return {404, R"({"errors":[{"errorType":"not_found"}]})"};
    }

    // Books space for one service, guarded by the version the client last read. The amount
    // replaces the service's earlier booking instead of adding to it, and a refusal changes
    // nothing.
    Reply reserve(const std::string& serviceId, const std::string& text) {
        Json::Value body;
        // isObject() has to come before the member lookups, which jsoncpp allows only on an object
        // or null. Negative numbers, fractions and missing members fail isUInt64().
        if (!parse(text, body) || !body.isObject() || !body["reservedBytes"].isUInt64() ||
            !body["numEntities"].isUInt64())
            return {400, R"({"error":{"errorCode":1000,"message":"malformed"}})"};
        // Of two clients that both read "v1", the first to book moves the version to "v2" and the
        // second gets 1012. It has to read the storage again before another try. A missing version
        // counts as an empty string and is refused as well.
        if (body["version"].asString() != version())
            return {400, R"({"error":{"errorCode":1012,"message":"version"}})"};
        Json::Value* service = nullptr;
        uint64_t others = 0;
        for (auto& s : services_) {
            if (s["id"].asString() == serviceId)
                service = &s;
            else
                others += s["allocatedBytes"].asUInt64();
        }
        if (!service) return {404, R"({"errors":[{"errorType":"not_found"}]})"};
        const uint64_t wanted = body["reservedBytes"].asUInt64();
        // Written as a subtraction because wanted + others could wrap around for a huge request.
        // The difference cannot go below zero: bookings start at 0 and none is accepted that takes
        // the sum past the total. With nothing else booked, 2147483648 bytes are accepted and
        // 2147483649 are not.
        if (wanted > totalBytes_ - others) return {400, R"({"error":{"errorCode":1011,"message":"not enough space"}})"};
        (*service)["allocatedBytes"] = Json::UInt64(wanted);
        (*service)["numEntities"] = body["numEntities"];
        ++storageVersion_;
        return {200, compact(baseStorage())};
    }

    // A device of the list by its id; the storage endpoints also take its wire id.
    bool knownDevice(const std::string& id, bool orWireId = false) const {
        // The type test comes first since the list may hold anything a control call gave it. A
        // missing member reads as null and so never matches.
        const auto is = [&id](const Json::Value& d, const char* key) {
            return d[key].isString() && d[key].asString() == id;
        };
        for (const auto& d : devices_)
            if (d.isObject() && (is(d, "id") || (orWireId && is(d, "wireId")))) return true;
        return false;
    }

    // A fixed 16-byte key per device, as Base64.
    static std::string keyOf(const std::string& id) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Two bytes more than the key so that the loop below can read six full groups of three;
        // they stay zero and show up as padding.
        unsigned char bytes[18] = {};
        // Byte i is 0x10 + i plus a character of the id, repeated as needed and cut to 8 bits. For
        // "W1" the first three are 0x67, 0x42 and 0x69, which encode as "Z0Jp".
        for (int i = 0; i < 16; ++i)
            bytes[i] = static_cast<unsigned char>(0x10 + i + (id.empty() ? 0 : id[i % id.size()]));
        std::string out;
        for (int i = 0; i < 18; i += 3) {
            const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            // The last group starts at 15 and holds one real byte, so both tests fail there and
            // the text ends in "==": 24 characters in all.
            out += i + 1 < 16 ? alphabet[(v >> 6) & 63] : '=';
            out += i + 2 < 16 ? alphabet[v & 63] : '=';
        }
        return out;
    }

    static std::vector<std::string> split(const std::string& path) {
        std::vector<std::string> parts;
        // Skips the leading slash, which would otherwise give an empty first part. A trailing or
        // doubled slash does give an empty part, so "/a/" has two and no longer matches a call
        // that expects one.
        std::size_t start = 1;
        while (start <= path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    }

    void log(const http::request<http::string_body>& request) {
        Json::Value entry;
        entry["method"] = str(request.method_string());
        entry["target"] = str(request.target());
        for (const auto& field : request) entry["headers"][str(field.name_string())] = str(field.value());
        entry["body"] = request.body();
        // Control calls stay out of both the log and the list, so a test sees just the requests of
        // the client it is watching.
        if (str(request.target()).rfind("/_control/", 0) == 0) return;
        log_.append(entry);
        // Opened and closed for each entry, so the line is in the file before the answer goes out.
        // Lines cannot mix, because handle() holds mutex_ here.
        if (!logPath_.empty()) std::ofstream(logPath_, std::ios::app) << compact(entry) << "\n";
    }

public:
    // The ticket of the request just handled when it is to be held, else 0.
    uint64_t takePendingHold() {
        std::lock_guard<std::mutex> lock(holdMutex_);
        return std::exchange(pendingHold_, 0);
    }
    // Waits until TICKET was released or STOP is set.
    void awaitRelease(uint64_t ticket, const std::atomic<bool>& stop) {
        // Waiting gives up holdMutex_, so releaseHeld() can get in. The wait is cut into 100 ms
        // pieces because setting the stop flag does not wake the condition variable.
        std::unique_lock<std::mutex> lock(holdMutex_);
        while (released_ < ticket && !stop) releasedChanged_.wait_for(lock, std::chrono::milliseconds(100));
    }

    int takePendingDelay() {
        std::lock_guard<std::mutex> lock(mutex_);
        const int d = pendingDelay_;
        pendingDelay_ = 0;
        return d;
    }

private:
    // Guards the members from here down to pendingDelay_. The ticket numbers at the end have
    // holdMutex_ instead, so a waiting connection does not need this one.
    std::mutex mutex_;
    std::string logPath_;
    std::string access_ = "access-0";
    std::string username_, password_;  // the account of the password grant (none when empty)
    std::string refresh_ = "refresh-0";
    int generation_ = 0;
    Json::Value devices_;
    Json::Value services_{Json::arrayValue};
    uint64_t totalBytes_ = 2ull * 1024 * 1024 * 1024;
    uint64_t storageVersion_ = 1;
    std::deque<Fault> faults_;
    Json::Value log_{Json::arrayValue};
    int requests_ = 0;
    int refreshes_ = 0;
    int pendingDelay_ = 0;

    void releaseHeld() {
        std::lock_guard<std::mutex> lock(holdMutex_);
        // Lets go every ticket given out so far and none given later: with tickets 1 to 3 waiting,
        // released_ becomes 3, and the next held request gets 4 and waits for another release.
        released_ = held_;
        releasedChanged_.notify_all();
    }
    std::mutex holdMutex_;  // taken inside mutex_ (fault, control) or alone (serve)
    std::condition_variable releasedChanged_;
    uint64_t held_ = 0, released_ = 0, pendingHold_ = 0;
};

std::atomic<bool> stopping{false};

// Runs one connection on its own thread, from the handshake to the shutdown, so a slow client
// holds up nobody else. Socket errors arrive in ec and end this connection alone.
void serve(tcp::socket socket, ssl::context& context, State& state) {
    beast::error_code ec;
    beast::ssl_stream<tcp::socket> stream(std::move(socket), context);
    beast::get_lowest_layer(stream).set_option(tcp::no_delay(true), ec);
    stream.handshake(ssl::stream_base::server, ec);
    if (ec) return;
    // Lives as long as the connection: a read may take in the start of the next request, and a new
    // buffer for each round would lose those bytes.
    beast::flat_buffer buffer;
    for (;;) {
        // A Beast parser handles a single message, so each round needs a new one.
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxRequestBody);
        http::read(stream, buffer, parser, ec);
        // Also the normal way out, when a client closes a kept-alive connection between requests.
        if (ec) break;
        const auto request = parser.release();
        const bool counted = str(request.target()).rfind("/_control/", 0) != 0;
        const std::string authorization = str(request[http::field::authorization]);
        if (counted) inFlight.enter(authorization);
        // Its destructor runs at the end of each round and on each break, so every enter() gets
        // its leave(). It comes after the answer is written, so time spent held or delayed counts
        // as in flight.
        struct Done {
            bool counted;
            const std::string& authorization;
            ~Done() {
                if (counted) inFlight.leave(authorization);
            }
        } done{counted, authorization};
        Reply reply = state.handle(request);
        // The answer is already made at this point and its effects stand: a held token refresh has
        // replaced the tokens before the client hears of it. State's mutex_ is free during the
        // wait, so the release call can come in on another connection.
        if (const uint64_t ticket = state.takePendingHold()) state.awaitRelease(ticket, stopping);
        const int delay = reply.delayMs + state.takePendingDelay();
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (reply.silent) {
            while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            break;
        }
        if (reply.drop) {
            // Promises 1000 bytes and sends 11, so the client sees the body break off after a good
            // status line.
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"partial\":";
            asio::write(stream, asio::buffer(head), ec);
            break;
        }
        http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
        response.set(http::field::content_type, "application/json;charset=UTF-8");
        // Follows the client's wish. When it is false, the response says so and the loop ends
        // after this answer.
        response.keep_alive(request.keep_alive());
        response.body() = std::move(reply.body);
        // Sets Content-Length from the body, so it has to come after the body is in place.
        response.prepare_payload();
        http::write(stream, response, ec);
        if (ec || !response.keep_alive()) break;
    }
    stream.shutdown(ec);
}

}  // namespace

int main(int argc, char** argv) {
    std::string cert, key, portFile, logPath;
    unsigned short port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value, so the loop does not read it as an option. Whatever follows is
        // taken, even if it begins with "--".
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "site-api: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            return 0;
        } else if (a == "--cert")
            cert = value();
        else if (a == "--key")
            key = value();
        else if (a == "--port-file")
            portFile = value();
        else if (a == "--log")
            logPath = value();
        else if (a == "--port") {
            const std::string p = value();
            char* end = nullptr;
            const long n = std::strtol(p.c_str(), &end, 10);
            // Refuses an empty text, trailing characters as in "80x", and anything outside 0 to
            // 65535. A number too large for long is caught as well, because strtol() then gives
            // the largest long.
            if (p.empty() || *end || n < 0 || n > 65535) {
                std::cerr << "site-api: bad port \"" << p << "\"\n";
                return 2;
            }
            port = static_cast<unsigned short>(n);
        } else {
            std::cerr << "site-api: unknown option \"" << a << "\" (see --help)\n";
            return 2;
        }
    }
    if (cert.empty() || key.empty()) {
        std::cerr << "site-api: --cert and --key are required (see --help)\n";
        return 2;
    }
    // A write to a peer that has gone then comes back as an error instead of ending the whole
    // server.
    signal(SIGPIPE, SIG_IGN);
    try {
        ssl::context context(ssl::context::tls_server);
        context.use_certificate_chain_file(cert);
        context.use_private_key_file(key, ssl::context::pem);
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // Asked of the socket because port may be 0, where the system picks a free one.
        const unsigned short bound = acceptor.local_endpoint().port();
        // Written once the acceptor is listening, so whoever finds the port here can connect at
        // once, even before the first accept(). A failure to write it is reported but does not
        // stop the server.
        if (!portFile.empty()) {
            if (auto written = platform::AtomicFile::write(portFile, std::to_string(bound) + "\n", {.mode = 0644});
                !written)
                std::cerr << "site-api: " << written.error().message << std::endl;
        }
        std::cout << "site-api: listening on https://127.0.0.1:" << bound << std::endl;
        // One object for all connections, so tokens or faults set over one connection hold for the
        // others.
        State state(logPath);
        for (;;) {
            tcp::socket socket(io);
            acceptor.accept(socket);
            std::thread(serve, std::move(socket), std::ref(context), std::ref(state)).detach();
        }
    } catch (const std::exception& e) {
        // A certificate or key that cannot be loaded, or a port already taken, ends up here with
        // status 1; mistakes on the command line give 2.
        std::cerr << "site-api: " << e.what() << "\n";
        return 1;
    }
}
