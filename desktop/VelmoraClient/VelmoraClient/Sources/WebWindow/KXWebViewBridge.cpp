/*
 * Answers the calls pages make on window.external and carries results back to them. A call enters
 * at handleScriptCall, which checks the caller and the arguments, then callScriptMethod picks the
 * action by name and its return value goes back synchronously as JSON. Requests given to
 * InvokeNativeMethod take a second path: canHandleParsed answers some of them here, and the rest
 * are wrapped in a protobuf message for the service. Those answers return later as a script
 * through runScript, which checks the page's address again.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewBridge.h"

#include <ctime>
#include <cmath>
#include <limits>
#include <memory>

#include <json/writer.h>

#include "common/ClientCommon/PasswordStripper.h"
#include "common/ClientCommon/Util/JsonReader.h"
#include "common/Crypto/BlowCryptor/BlowCryptor.h"
#include "common/Messages/ClientMessage.pb.h"
#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXLocalPages.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/SystemLog.h"

namespace {

KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }

// Keys the pages may not touch: the music login's own records.
bool isReservedStoreKey(const std::string& key) { return key.rfind("music.", 0) == 0; }

// Changes ASCII letters only, so the result does not depend on the locale; schemes and hosts are
// compared in this form.
std::string lowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "scheme://host:port" of an http or https URL with its default port made
// explicit, or "" for any other URL.
std::string originOf(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return {};
    const std::string scheme = lowercase(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return {};
    std::string authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // An authority with user information is refused outright instead of being parsed, because the
    // text before the @ can look like a host.
    if (authority.find('@') != std::string::npos || authority.empty()) return {};
    std::string host = authority, port;
    // A colon counts as the port separator only after the closing bracket of an IPv6 host. [::1]
    // has no port, while [::1]:8080 splits into [::1] and 8080.
    const size_t bracket = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + lowercase(host) + ":" + port;
}

// The URL must contain "://", which is not checked here; urlPatterns makes sure of it by calling
// originOf first. The port is left out of the result.
std::string hostForPattern(const std::string& url) {
    const size_t colon = url.find("://");
    std::string authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const size_t bracket = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket))
        authority = authority.substr(0, portColon);
    return lowercase(authority);
}

// Without indentation the output is a single line, and non-ASCII text stays as UTF-8, which
// stringLiteral can take when the result goes into a script.
std::string writeJSON(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// On failure only the errors text is set and the output value is left as it was.
bool parseJSON(const std::string& text, Json::Value* out, std::string* errors) {
    auto read = KX::readJson(text, KXWebViewBridge::kMaxRequestLength);
    if (!read) {
        *errors = read.error().message;
        return false;
    }
    *out = std::move(read).value();
    return true;
}

// A missing argument reads as JSON null, so the methods test types and need no count check. The
// null is static because a reference to it is returned.
const Json::Value& argument(const Json::Value& args, Json::ArrayIndex index) {
    static const Json::Value null;
    return args.isArray() && index < args.size() ? args[index] : null;
}

// A number's integer value within the int range, or nothing.
std::optional<int> intArgument(const Json::Value& value) {
    if (!value.isNumeric()) return std::nullopt;
    const double number = value.asDouble();
    if (!std::isfinite(number)) return std::nullopt;
    // Converting a double outside the int range is undefined behaviour, so the limits are applied
    // before the cast: 3000000000 gives 2147483647, while 2.9 is cut to 2.
    if (number >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

}  // namespace

// ---- Who the bridge serves ----

bool KXWebViewBridge::isAllowedForURL(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    if (url.rfind("file:", 0) == 0) return KXLocalPages::isLocalPageURL(url);
    // The emptiness test matters because originOf gives an empty string for any non-web URL.
    // Without it, a main page that is not http or https would match every such URL.
    const std::string site = originOf(preferences().mainPageURL());
    return !site.empty() && originOf(url) == site;
}

std::vector<std::string> KXWebViewBridge::urlPatterns() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    std::vector<std::string> patterns;
    const std::string pages = KXLocalPages::directory();
    if (!pages.empty()) patterns.push_back("file://" + pages + "/*");
    const std::string main = preferences().mainPageURL();
    if (!originOf(main).empty())
        patterns.push_back(lowercase(main.substr(0, main.find("://"))) + "://" + hostForPattern(main) + "/*");
    return patterns;
}

std::optional<std::string> KXWebViewBridge::handleScriptCall(const std::string& name, const std::string& argumentsJSON,
                                                             const platform::ui::ScriptCaller& caller) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    // Both the calling frame's address and the web view's current main address must pass, so a
    // call from a page that has since been replaced by another site is refused.
    if (!caller.mainFrame || !isAllowedForURL(caller.frameURL) || !isAllowedForURL(webView_.mainFrameURL())) {
        KXLogWarning("%s: refused %s from %s%s", __func__, name.c_str(),
                     KXURLConnection::loggableAddress(caller.frameURL).c_str(), caller.mainFrame ? "" : " (sub-frame)");
        return std::nullopt;
    }
    Json::Value args;
    std::string errors;
    // The size is tested before parsing so that an oversized text is never parsed, and the array
    // test is reached only after a successful parse.
    if (argumentsJSON.size() > KXWebViewBridge::kMaxRequestLength || !parseJSON(argumentsJSON, &args, &errors) ||
        !args.isArray()) {
        KXLogWarning("%s: refused %s: arguments are not a bounded JSON array", __func__, name.c_str());
        return std::nullopt;
    }
    // JsonCpp throws on an unsuitable conversion, and the methods may throw too; such a call ends
    // as one without an answer instead of unwinding into the web engine.
    try {
        const auto result = callScriptMethod(name, args);
        // No value and JSON null are different to the page: LoadURL yields undefined, while
        // GetPersistent for an absent key yields null.
        if (!result) return std::nullopt;
        return writeJSON(*result);
    } catch (const std::exception& e) {
        KXLogError("%s: %s: %s", __func__, name.c_str(), e.what());
        return std::nullopt;
    }
}

// ---- The script methods ----

std::optional<Json::Value> KXWebViewBridge::callScriptMethod(const std::string& name, const Json::Value& args) {
    // Arguments come from the page, so each branch checks their types before use. A branch
    // returning nullopt gives the page undefined.
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    const Json::Value& a0 = argument(args, 0);
    const Json::Value& a1 = argument(args, 1);
    if (name == "InvokeNativeMethod") {
        if (!a0.isString()) return Json::Value("Error");
        // OK here means only that the request was handled or passed on. The actual result, if
        // there is one, reaches the page later as an event.
        return Json::Value(invokeNativeMethod(a0.asString()));
    }
    if (name == "LoadURL") {
        if (!a0.isString()) return std::nullopt;
        const std::string url = a0.asString();
        // With no colon the whole text is taken as the scheme, which then matches neither web
        // scheme and is left to isAllowedForURL.
        const std::string scheme = lowercase(url.substr(0, url.find(':')));
        // Web addresses and our own pages only: never a script URL or another local file.
        if ((scheme == "http" || scheme == "https") ? URLHelper::isValidURL(url) : isAllowedForURL(url))
            window_.loadURLWithString(url);
        else
            KXLogWarning("%s: LoadURL refused for %s", __func__, KXURLConnection::loggableAddress(url).c_str());
        return std::nullopt;
    }
    if (name == "Log") {
        // An out-of-range level falls back to 4 and is not clamped, so 9 and -1 both log at 4, as
        // does a level that is not a number.
        int level = intArgument(a0).value_or(4);
        if (level < 0 || level > 5) level = 4;
        KXLogWithLevel(level, a1.isString() ? a1.asString() : std::string());
        return Json::Value("OK");
    }
    if (name == "SetClientWindowSize") {
        const auto width = intArgument(a0), height = intArgument(a1);
        // Both numbers are needed. If either is missing the size stays as it is, but the page
        // still gets OK.
        if (width && height) window_.setWidthHeight(*width, *height);
        return Json::Value("OK");
    }
    if (name == "StorePersistent") {
        // The key must be a non-empty string outside the reserved prefix, and the value must be a
        // string; numbers and objects are not converted.
        if (!a0.isString() || a0.asString().empty() || isReservedStoreKey(a0.asString()) || !a1.isString())
            return Json::Value(false);
        return Json::Value(
            UserPersistentStore::sharedPersistentStore().storePersistentValue(a0.asString(), a1.asString()));
    }
    if (name == "GetPersistent") {
        if (!a0.isString() || a0.asString().empty() || isReservedStoreKey(a0.asString())) return Json::Value();
        const std::string value = UserPersistentStore::sharedPersistentStore().readPersistent(a0.asString());
        // An empty stored value cannot be told from an absent one, and both read as null.
        return value.empty() ? Json::Value() : Json::Value(value);
    }
    if (name == "DeletePersistent") {
        if (!a0.isString() || a0.asString().empty() || isReservedStoreKey(a0.asString())) return Json::Value(false);
        return Json::Value(UserPersistentStore::sharedPersistentStore().deletePersistent(a0.asString()));
    }
    if (name == "PreventClose") {
        window_.setProtectedMode(true, a0.isString() ? std::optional(a0.asString()) : std::nullopt,
                                 a1.isString() ? std::optional(a1.asString()) : std::nullopt);
        return Json::Value(true);
    }
    if (name == "AllowClose") {
        window_.setProtectedMode(false, std::nullopt, std::nullopt);
        return Json::Value(true);
    }
    if (name == "GetCapsLockState") return Json::Value(window_.isCapsLockOn());
    if (name == "DecodeAuthentication") {
        if (!a0.isString()) return Json::Value("");
        // Catches everything, including exceptions not derived from std::exception, which the
        // handler in handleScriptCall would let through. The page sees an empty string for any
        // failure.
        try {
            return Json::Value(blowDecrypt(a0.asString(), KXPreferences::blowEncryptionKey()));
        } catch (...) {
            return Json::Value("");
        }
    }
    if (name == "DisableAppNap") {
        // Accepts a boolean or a number, where non-zero means on. Anything else counts as off,
        // including a missing argument or the string "1".
        window_.disableAppNap(a0.isBool() ? a0.asBool() : a0.isNumeric() && a0.asDouble() != 0);
        return std::nullopt;
    }
    if (name == "DisableSleep") {
        window_.disableSleep(a0.isBool() ? a0.asBool() : a0.isNumeric() && a0.asDouble() != 0);
        return std::nullopt;
    }
    if (name == "GetConfigFileOption") {
        if (a0 == "locale") return Json::Value(configFileOptionLocale());
        if (a0 == "timezone") return Json::Value(static_cast<Json::Int64>(configFileOptionTimezone()));
        return Json::Value();
    }
    if (name == "GetClientAppVersion") return Json::Value(KXPreferences::bundleVersion());
    if (name == "allowActiveClientBgSync" || name == "preventActiveClientBgSync") {
        if (preferences().ignoreActiveClientBgSyncCommands()) return Json::Value(false);
        // Takes the same path as a page's own request. canHandleParsed does not know these names,
        // so the message goes to the service, and its immediate result is ignored: the page gets
        // true either way.
        invokeNativeMethod(name == "allowActiveClientBgSync" ? "{\"name\":\"AllowActiveClientBgSync\",\"args\":{}}"
                                                             : "{\"name\":\"PreventActiveClientBgSync\",\"args\":{}}");
        return Json::Value(true);
    }
    if (name == "GetBLEStatus") return Json::Value(bleStatus());
    if (name == "hasDeviceWithMusicSupport") return Json::Value(window_.hasDeviceWithMusicSupport());
    if (name == "FinishMusicSetup") {
        window_.finishMusicSetupForPage();
        return std::nullopt;
    }
    KXLogWarning("%s: no script method %s", __func__, name.c_str());
    return std::nullopt;
}

std::string KXWebViewBridge::configFileOptionLocale() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    return KXLanguageHelper::getLocaleFromLanguageCode(preferences().actualLanguage()).value_or("en_US");
}

// The offset is in milliseconds, positive east of Greenwich, and includes daylight saving time in
// force now: two hours ahead of UTC gives 7200 * 1000 = 7200000.
long long KXWebViewBridge::configFileOptionTimezone() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return static_cast<long long>(local.tm_gmtoff) * 1000;
}

// Availability decides between the last two answers, so support by the system without availability
// still reads as Unavailable.
std::string KXWebViewBridge::bleStatus() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    if (SystemInfoHelper::isBTLESupportByOS() && SystemInfoHelper::isBTLEAvailable()) return "AvailableAndSupported";
    if (SystemInfoHelper::isBTLEAvailable()) return "AvailableNotSupported";
    return "Unavailable";
}

// ---- Requests ----

std::string KXWebViewBridge::invokeNativeMethod(const std::string& request) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    KXLogExtended("Received JS API message: %s", VelmoraClientCommon::stripPasswordURLParameters(request).c_str());
    // Repeated here because the text is a string inside the argument array, and this method is
    // also called directly.
    if (request.size() > KXWebViewBridge::kMaxRequestLength) {
        KXLogWarning("%s: request of %zu bytes refused", __func__, request.size());
        return "Error";
    }
    // A false answer means not handled here, which includes text that does not parse, and such a
    // request continues to the service as it came.
    if (canHandleCommand(request)) return "OK";
    VelmoraMessages::ClientMessage message;
    message.set_messagetype(VelmoraMessages::ClientMessage::JSAPI_REQUEST);
    message.mutable_jsapirequest()->set_request(request);
    std::string payload;
    if (!message.SerializeToString(&payload)) {
        platform::systemLogf(platform::SystemLogPriority::Error,
                             "KXWebViewWindowController: Failed to serialize message. Sending aborted.");
        return "Error";
    }
    // The answer OK says that the message was handed to the window, not that the service received
    // it.
    window_.sendToService(std::move(payload));
    return "OK";
}

bool KXWebViewBridge::canHandleCommand(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    Json::Value request;
    std::string errors;
    try {
        if (!parseJSON(text, &request, &errors)) {
            KXLogError("%s: %s", __func__, errors.c_str());
            return false;
        }
        return canHandleParsed(request);
    } catch (const std::exception& e) {
        KXLogError("%s: %s", __func__, e.what());
        return false;
    }
}

// True ends the request here and false lets it go on to the service. A name that is missing or not
// a string becomes empty and matches no command.
bool KXWebViewBridge::canHandleParsed(const Json::Value& request) {
    if (!request.isObject()) return false;
    const std::string name = request["name"].isString() ? request["name"].asString() : std::string();
    const Json::Value& args = request["args"];
    const auto getArg = [&](const char* key) -> const Json::Value& {
        static const Json::Value null;
        return args.isObject() ? args[key] : null;
    };
    Json::Value result;
    if (name == "EchoClient") {
        // A missing value echoes as an empty string. An array or object makes asString throw,
        // which canHandleCommand catches and answers with false.
        result = getArg("data").asString();
    } else if (name == "GetConfigFileOption") {
        const Json::Value& option = getArg("option");
        if (option == "locale")
            result["value"] = configFileOptionLocale();
        else if (option == "timezone")
            result["value"] = static_cast<Json::Int64>(configFileOptionTimezone());
        else
            return false;
    } else if (name == "BLEGetStatus") {
        result["status"] = bleStatus();
    } else if (name == "HasDeviceWithMusicSupport") {
        // Sent as 1 or 0 here, whereas the script method of the same purpose returns a boolean.
        result["hasDeviceWithMusicSupport"] = window_.hasDeviceWithMusicSupport() ? 1 : 0;
    } else if (name == "UpdateTrackerInfo") {
        // Accepted and dropped. Returning at this point skips the id check, so no answer is sent
        // even when the request has one.
        return true;
    } else if (name == "UpdateOAuthTokens") {
        const Json::Value access = getArg("accessToken"), refresh = getArg("refreshToken");
        // Both tokens must be strings before the window receives either; otherwise the request is
        // treated as not handled.
        if (!access.isString() || !refresh.isString()) return false;
        window_.takeMusicTokens(Site::OAuth(access.asString(), refresh.asString()));
        return true;
    } else if (name == "FinishMusicSetup") {
        window_.finishMusicSetupForPage();
        return true;
    } else {
        return false;
    }
    // The command has already run by now, so a request without an id still counts as handled and
    // is not sent to the service as well.
    if (!request.isMember("id")) {
        KXLogWarning("%s: request with command name %s has no parameter id. Response will not be sent.", __func__,
                     name.c_str());
        return true;
    }
    sendAnswer(request["id"], result);
    return true;
}

// The id is echoed with whatever JSON type it had, so the page can match the answer to its
// request. EchoClient with id 7 and data "hi" sends
// {"id":7,"name":"OnMethodResponse","result":"hi"}.
void KXWebViewBridge::sendAnswer(const Json::Value& id, const Json::Value& result) {
    Json::Value answer(Json::objectValue);
    answer["id"] = id;
    answer["name"] = "OnMethodResponse";
    answer["result"] = result;
    javascriptInvokeMethod(writeJSON(answer));
}

void KXWebViewBridge::javascriptInvokeMethod(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    runScript(KXWebScripts::serviceEvent(text));
}

// The address is checked at the moment of running, because the web view may have moved to another
// page since the request came in. A script that fails the check is dropped, not kept for later.
void KXWebViewBridge::runScript(const std::string& script) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewBridge");
    // The page scripts talk to the bridge's pages only: never to a page of another site.
    if (!isAllowedForURL(webView_.mainFrameURL())) {
        KXLogExtended("%s: no page script for %s", __func__,
                      KXURLConnection::loggableAddress(webView_.mainFrameURL()).c_str());
        return;
    }
    webView_.evaluateJavaScript(script, {});
}
