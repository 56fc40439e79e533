#pragma once
// The scripts the client runs in its web pages, and the set-up script that
// gives a page its window.external.
//
// Guarantees:
// - Every text put into a script goes in as a JavaScript string literal that
//   reads back as exactly that text (for valid UTF-8): quotes, backslashes,
//   line breaks, U+2028, U+2029 and every control character are escaped, and
//   "<" is written as an escape, so "</script>" or "<!--" in a text never
//   ends or changes the script around it. Bytes that are not UTF-8 read back
//   as U+FFFD.
// - Pure functions; any thread.

#include <string>
#include <vector>

class KXWebScripts {
public:
    // TEXT as a single-quoted JavaScript string literal, quotes included.
    static std::string stringLiteral(const std::string& text);

    // G(F, B): runs BODY only when the name F is defined in the page.
    static std::string guarded(const std::string& name, const std::string& body);

    // Hands TEXT (one answer or service event, JSON) to the page's service-event function.
    static std::string serviceEvent(const std::string& text);
    static std::string hideDongleNotification();
    static std::string applicationVersion(const std::string& versionText);
    static std::string computerSleep();
    static std::string computerWakeup();
    static std::string capsLockChanged(bool on);

    // The twenty script method names of window.external, and the three
    // properties the page may set to functions.
    static const std::vector<std::string>& scriptMethodNames();
    static const std::vector<std::string>& scriptPropertyNames();

    // The set-up script: takes the page's synchronous call function away
    // from the page and makes window.external, whose methods call it with
    // their name and their arguments as a JSON array and answer the JSON
    // answer parsed (undefined when there is none).
    static std::string bridgeUserScript();
};
