/*
 * Builds, as plain strings, the JavaScript that the client runs in its pages. Text from outside
 * passes through stringLiteral before it joins a script, and the calls that depend on a function
 * of the page are wrapped by guarded. The two name lists feed bridgeUserScript, which writes them
 * into the set-up script as array literals, so the object the page sees follows those lists.
 * Nothing here runs a script or keeps state beyond the constant lists.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"

#include <cstdio>

#include "platform/ui/WebView.h"

namespace {

void appendEscape(std::string& out, unsigned codePoint) {
    char buffer[8];
    if (codePoint < 0x100)
        std::snprintf(buffer, sizeof buffer, "\\x%02X", codePoint);
    else
        std::snprintf(buffer, sizeof buffer, "\\u%04X", codePoint);
    out += buffer;
}

// The length of the valid UTF-8 sequence at TEXT[I] (0 when there is none)
// and its code point.
size_t utf8Sequence(const std::string& text, size_t i, unsigned* codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    size_t length = 0;
    unsigned cp = 0, minimum = 0;
    // Leads 0xC0 and 0xC1 are left out because they could only spell code points below 0x80 in two
    // bytes. Each branch keeps the payload bits of the lead and the smallest code point its length
    // may carry.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    else
        return 0;
    // This has to come before the loop, which reads up to length bytes from i: a sequence cut off
    // at the end of the text counts as invalid.
    if (i + length > text.size()) return 0;
    // Each continuation byte adds six bits. For E2 80 A8 the value goes from 2 to 0x80 and then to
    // 0x2028.
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range (F4 90
    // 80 80 gives 0x110000) and surrogate halves.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *codePoint = cp;
    return length;
}

}  // namespace

// Walks the text once, handling ASCII byte by byte and anything else as a whole UTF-8 sequence.
// The reserve covers the two quotes and unescaped text; escapes may make the string grow further.
std::string KXWebScripts::stringLiteral(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\\': out += "\\\\"; break;
                case '\'': out += "\\'"; break;
                case '"': out += "\\\""; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                // The text a<b leaves as a\x3Cb, which the script engine reads back as a<b, while
                // an HTML parser sees no tag.
                case '<':
                case '>': appendEscape(out, c); break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        appendEscape(out, c);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        unsigned codePoint = 0;
        const size_t length = utf8Sequence(text, i, &codePoint);
        // Only one byte is skipped, so a valid character right after a bad byte survives: C3 41
        // becomes U+FFFD followed by A.
        if (length == 0) {
            out += "\\uFFFD";
            ++i;
        } else if (codePoint == 0x2028 || codePoint == 0x2029) {
            appendEscape(out, codePoint);
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    out += '\'';
    return out;
}

// The typeof test does not throw for an undeclared plain name, but for a dotted name the objects
// before the last dot must exist. Both arguments enter the script unescaped, so callers quote any
// variable text with stringLiteral first.
std::string KXWebScripts::guarded(const std::string& name, const std::string& body) {
    return "if (typeof(" + name + ") != \"undefined\") { " + body + " }";
}

// The JSON arrives in the page as one string argument, not as an object, and is passed on only
// once the page's API instance says it is initialized.
std::string KXWebScripts::serviceEvent(const std::string& text) {
    return "var i = DaemonAPI.getInstance();if (i.isInitialized()) {     i.communicator.onDaemonEvent(" +
           stringLiteral(text) + "); }";
}

std::string KXWebScripts::hideDongleNotification() {
    return guarded("setNotificationVisible", "setNotificationVisible(false);");
}

std::string KXWebScripts::applicationVersion(const std::string& versionText) {
    return guarded("setAppVersionString", "setAppVersionString(" + stringLiteral(versionText) + ");");
}

std::string KXWebScripts::computerSleep() {
    return guarded("window.external.OnComputerSleep", "window.external.OnComputerSleep();");
}

std::string KXWebScripts::computerWakeup() {
    return guarded("window.external.OnComputerWakeup", "window.external.OnComputerWakeup();");
}

// The page receives the string 'true' or 'false', not a boolean. Both strings are truthy in
// JavaScript, so the page must compare the text.
std::string KXWebScripts::capsLockChanged(bool on) {
    return guarded("window.external.onCapsLockStateChanged",
                   std::string("window.external.onCapsLockStateChanged('") + (on ? "true" : "false") + "');");
}

// KXWebViewBridge::callScriptMethod compares against these exact spellings, including their mixed
// case, so a name added or changed here needs the matching branch there.
const std::vector<std::string>& KXWebScripts::scriptMethodNames() {
    static const std::vector<std::string> names = {"InvokeNativeMethod",
                                                   "LoadURL",
                                                   "Log",
                                                   "SetClientWindowSize",
                                                   "StorePersistent",
                                                   "GetPersistent",
                                                   "DeletePersistent",
                                                   "PreventClose",
                                                   "AllowClose",
                                                   "GetCapsLockState",
                                                   "DecodeAuthentication",
                                                   "DisableAppNap",
                                                   "DisableSleep",
                                                   "GetConfigFileOption",
                                                   "GetClientAppVersion",
                                                   "allowActiveClientBgSync",
                                                   "preventActiveClientBgSync",
                                                   "GetBLEStatus",
                                                   "hasDeviceWithMusicSupport",
                                                   "FinishMusicSetup"};
    return names;
}

// These start out undefined in the page, which is what the typeof tests in computerSleep,
// computerWakeup and capsLockChanged look for until the page assigns a function.
const std::vector<std::string>& KXWebScripts::scriptPropertyNames() {
    static const std::vector<std::string> names = {"onCapsLockStateChanged", "OnComputerSleep", "OnComputerWakeup"};
    return names;
}

std::string KXWebScripts::bridgeUserScript() {
    std::string methods, properties;
    for (const auto& name : scriptMethodNames()) methods += (methods.empty() ? "" : ",") + stringLiteral(name);
    for (const auto& name : scriptPropertyNames()) properties += (properties.empty() ? "" : ",") + stringLiteral(name);
    const std::string function = platform::ui::WebView::kSynchronousCallFunction;
    // The call function is captured in a closure before it is deleted from window, so the methods
    // still reach it. Methods are defined without being writable, so the page cannot replace them.
    // The properties are plain assignments made before the seal, which blocks adding or deleting
    // members but leaves those values assignable. The slice turns the arguments object into a real
    // array, because the bridge refuses anything that is not a JSON array.
    return "(function () {\n"
           "  'use strict';\n"
           "  var call = window." +
           function +
           ";\n"
           "  try { delete window." +
           function +
           "; } catch (e) {}\n"
           "  var invoke = function (name, args) {\n"
           "    if (typeof call !== 'function') return undefined;\n"
           "    var answer = call(name, JSON.stringify(args));\n"
           "    if (typeof answer !== 'string') return undefined;\n"
           "    try { return JSON.parse(answer); } catch (e) { return undefined; }\n"
           "  };\n"
           "  var external = {};\n"
           "  [" +
           methods +
           "].forEach(function (name) {\n"
           "    Object.defineProperty(external, name, { enumerable: true, value: function () {\n"
           "      return invoke(name, Array.prototype.slice.call(arguments));\n"
           "    } });\n"
           "  });\n"
           "  [" +
           properties +
           "].forEach(function (name) { external[name] = undefined; });\n"
           "  Object.seal(external);\n"
           "  try {\n"
           "    Object.defineProperty(window, 'external', { value: external, enumerable: true });\n"
           "  } catch (e) {\n"
           "    window.external = external;\n"
           "  }\n"
           "})();\n";
}
