/*
 * Translates texts through gettext, using one domain name for the whole process. The domain is
 * bound either by setUpLocalization() or, failing that, with defaults at the first localized()
 * call. The language is chosen through the LANGUAGE variable, and gettext's cached lookups are
 * dropped after each change so that later calls see it.
 */
#include "platform/session/Localization.h"

#include <libintl.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" int _nl_msg_cat_cntr;  // glibc: bumping it drops gettext's cached lookups

namespace platform {
namespace {

std::mutex& setupMutex() {
    static std::mutex m;
    return m;
}

std::string& domainName() {
    static std::string name;
    return name;
}

const std::string& ensureDomain() {
    std::lock_guard<std::mutex> lock(setupMutex());
    // An empty name means no domain is set yet, so an earlier setUpLocalization() is not
    // overridden.
    if (domainName().empty()) {
        const char* dir = std::getenv("VELMORA_LOCALEDIR");
        domainName() = "velmora";
        bindtextdomain(domainName().c_str(), dir && *dir ? dir : "/usr/share/locale");
        bind_textdomain_codeset(domainName().c_str(), "UTF-8");
    }
    return domainName();
}

// gettext ignores LANGUAGE under the plain "C" locale; C.UTF-8 lifts that
// without changing how anything else is formatted.
void allowLanguageList() {
    // A null locale only asks for the current setting and changes nothing.
    const char* current = setlocale(LC_MESSAGES, nullptr);
    if (!current || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)
        setlocale(LC_MESSAGES, "C.UTF-8");
}

// "zh-Hans" -> "zh_CN:zh", "en-GB" -> "en_GB:en", "de" -> "de".
std::string gettextLanguageList(const std::string& code) {
    // Script codes need their own mapping: the general rule below would turn "zh-Hans" into
    // "zh_Hans:zh".
    if (code == "zh-Hans" || code == "zh_Hans") return "zh_CN:zh";
    if (code == "zh-Hant" || code == "zh_Hant") return "zh_TW:zh";
    std::string name = code;
    for (char& c : name)
        if (c == '-') c = '_';
    const auto cut = name.find('_');
    // Cuts at the first underscore, so "sr-Latn-RS" gives "sr_Latn_RS:sr".
    return cut == std::string::npos ? name : name + ":" + name.substr(0, cut);
}

}  // namespace

void setUpLocalization(const std::string& domain, const std::string& localeDir) {
    std::lock_guard<std::mutex> lock(setupMutex());
    domainName() = domain;
    bindtextdomain(domain.c_str(), localeDir.c_str());
    bind_textdomain_codeset(domain.c_str(), "UTF-8");
    ++_nl_msg_cat_cntr;
}

void setLocalizationLanguage(const std::string& languageCode) {
    if (languageCode.empty()) {
        // With no list set, gettext goes by the message locale again.
        unsetenv("LANGUAGE");
    } else {
        allowLanguageList();
        setenv("LANGUAGE", gettextLanguageList(languageCode).c_str(), 1);
    }
    ++_nl_msg_cat_cntr;
}

std::string localized(const std::string& text) {
    if (text.empty()) return text;  // gettext("") answers the catalogue header
    const std::string& domain = ensureDomain();
    // dgettext() answers the text itself when there is no translation.
    return dgettext(domain.c_str(), text.c_str());
}

}  // namespace platform
