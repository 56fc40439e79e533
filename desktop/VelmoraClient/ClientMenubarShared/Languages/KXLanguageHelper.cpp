/*
 * Converts between locale names, language codes and region names, and picks one language at
 * start-up. Stored values are read and written through a single replaceable object in
 * defaultsSlot(), either the in-memory one that answers from the environment or one over a
 * user-defaults domain with a fallback for keys the domain lacks. The conversions rest on the
 * region table plus a few fixed exceptions. chooseStartupLanguage ties the parts together: it
 * matches the user's locale and languages against the supported list and stores one language code.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXRegions.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/session/Localization.h"

namespace {

constexpr std::uintmax_t kMaxConfigurationListSize = 1024 * 1024;

// Empty until setDefaults() or the first call of defaults(). Access is not locked, so replacing
// the object must not overlap with its use on another thread.
std::shared_ptr<KXLanguageDefaults>& defaultsSlot() {
    static std::shared_ptr<KXLanguageDefaults> slot;
    return slot;
}

std::string replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

std::string upper(std::string text) {
    // Without the cast to unsigned char, a negative char would make toupper undefined.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

const std::map<std::string, std::string>& regionIndex() {
    static const std::map<std::string, std::string> index = [] {
        std::map<std::string, std::string> m;
        // emplace keeps the first row if a locale is listed twice.
        for (const auto& [locale, name] : KXLanguageHelper::regionsWithNames()) m.emplace(locale, name);
        return m;
    }();
    return index;
}

bool inTable(const std::string& locale) { return regionIndex().count(locale) != 0; }

// A null value counts as not contained, so callers can pass a failed conversion straight in.
bool contains(const std::vector<std::string>& list, const OptString& value) {
    return value && std::find(list.begin(), list.end(), *value) != list.end();
}

// Language, script and country of an identifier such as "zh_Hans_CN",
// "es_419" or "en-US"; encoding and modifier suffixes are ignored.
struct LocaleParts {
    std::string language, script, country;
};

LocaleParts parseLocale(const std::string& identifier) {
    LocaleParts parts;
    // "zh_Hans_CN.UTF-8" is cut to "zh_Hans_CN" and gives zh, Hans and CN; "es-419" gives es, no
    // script and 419. An empty identifier leaves all three parts empty.
    std::string id = identifier.substr(0, identifier.find_first_of(".@"));
    std::vector<std::string> fields;
    std::stringstream in(replaced(id, '-', '_'));
    for (std::string f; std::getline(in, f, '_');) fields.push_back(f);
    if (fields.empty()) return parts;
    parts.language = fields[0];
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        const bool alpha = std::all_of(f.begin(), f.end(), [](unsigned char c) { return std::isalpha(c); });
        const bool digit = std::all_of(f.begin(), f.end(), [](unsigned char c) { return std::isdigit(c); });
        // Four letters count as a script only directly after the language; the first field of two
        // letters or three digits becomes the country, and other fields are skipped. Letter case
        // is kept, so "us" and "US" are different countries to the comparisons below.
        if (i == 1 && f.size() == 4 && alpha)
            parts.script = f;
        else if (parts.country.empty() && ((f.size() == 2 && alpha) || (f.size() == 3 && digit)))
            parts.country = f;
    }
    return parts;
}

OptString nonEmpty(std::string text) { return text.empty() ? OptString{} : OptString{std::move(text)}; }

// The session's locale name from the environment, without encoding ("de_DE"), or "".
std::string environmentLocale() {
    // The order is the POSIX precedence, and an empty variable counts as unset. "C" or "POSIX"
    // ends the search instead of falling through: LC_ALL=C with LANG=de_DE.UTF-8 gives "".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string locale = std::string(v).substr(0, std::string(v).find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") return "";
        return locale;
    }
    return "";
}

}  // namespace

// ---- KXEnvironmentLanguageDefaults ----

OptString KXEnvironmentLanguageDefaults::stringForKey(const std::string& key) {
    // A value set through setString wins over the environment; it lives as long as this object.
    if (const auto it = strings_.find(key); it != strings_.end()) return it->second;
    if (key == KXLanguageHelper::kAppleLocaleKey) {
        const std::string locale = environmentLocale();
        return locale.empty() ? "en_US" : locale;
    }
    return std::nullopt;
}

OptStrings KXEnvironmentLanguageDefaults::arrayForKey(const std::string& key) {
    if (const auto it = arrays_.find(key); it != arrays_.end()) return it->second;
    return globalArrayForKey(key);
}

OptStrings KXEnvironmentLanguageDefaults::globalArrayForKey(const std::string& key) {
    // Answers from the environment alone and ignores what setArray stored, which lets
    // chooseStartupLanguage compare the program's own list with the system's.
    if (key != KXLanguageHelper::kAppleLanguagesKey) return std::nullopt;
    std::vector<std::string> languages;
    const char* list = std::getenv("LANGUAGE");
    // LANGUAGE counts only when a real locale is set, as in gettext. "de_DE.UTF-8:en" becomes
    // "de-DE" and "en".
    if (list && *list && !environmentLocale().empty()) {
        std::stringstream in(list);
        for (std::string item; std::getline(in, item, ':');)
            if (!item.empty()) languages.push_back(replaced(item.substr(0, item.find_first_of(".@")), '_', '-'));
    }
    // The languages key therefore gets at least one entry: LANG=de_AT.UTF-8 gives "de-AT", and no
    // locale gives "en".
    if (languages.empty()) {
        const std::string locale = environmentLocale();
        languages.push_back(locale.empty() ? "en" : replaced(locale, '_', '-'));
    }
    return languages;
}

void KXEnvironmentLanguageDefaults::setString(const std::string& key, const std::string& value) {
    strings_[key] = value;
}

void KXEnvironmentLanguageDefaults::setArray(const std::string& key, const std::vector<std::string>& value) {
    arrays_[key] = value;
}

// ---- KXDomainLanguageDefaults ----

KXDomainLanguageDefaults::KXDomainLanguageDefaults(std::shared_ptr<platform::UserDefaults> own)
    : own_(std::move(own)) {}

OptString KXDomainLanguageDefaults::stringForKey(const std::string& key) {
    own_->synchronize();
    if (auto value = own_->stringForKey(key)) return value;
    return global_.stringForKey(key);
}

OptStrings KXDomainLanguageDefaults::arrayForKey(const std::string& key) {
    own_->synchronize();
    // A list in the program's own domain hides the fallback list completely; the two are not
    // merged.
    if (auto value = own_->stringArrayForKey(key)) return value;
    return global_.arrayForKey(key);
}

OptStrings KXDomainLanguageDefaults::globalArrayForKey(const std::string& key) {
    return global_.globalArrayForKey(key);
}

void KXDomainLanguageDefaults::setString(const std::string& key, const std::string& value) {
    own_->setString(key, value);
}

void KXDomainLanguageDefaults::setArray(const std::string& key, const std::vector<std::string>& value) {
    own_->setStringArray(key, value);
}

// ---- KXLanguageHelper ----

void KXLanguageHelper::setDefaults(std::shared_ptr<KXLanguageDefaults> defaults) {
    defaultsSlot() = std::move(defaults);
}

void KXLanguageHelper::useDomain(const std::string& ownDomain) {
    setDefaults(std::make_shared<KXDomainLanguageDefaults>(platform::UserDefaults::forDomain(ownDomain)));
}

KXLanguageDefaults& KXLanguageHelper::defaults() {
    // The reference returned below is valid until setDefaults() replaces the object, so callers
    // should not keep it.
    if (!defaultsSlot()) defaultsSlot() = std::make_shared<KXEnvironmentLanguageDefaults>();
    return *defaultsSlot();
}

const std::vector<std::pair<std::string, std::string>>& KXLanguageHelper::regionsWithNames() {
    static const std::vector<std::pair<std::string, std::string>> table = [] {
        std::vector<std::pair<std::string, std::string>> rows;
        rows.reserve(KXRegions::kRegionTable.size());
        // Table order is kept and matters: the searches by language code and by name return the
        // first matching row.
        for (const auto& row : KXRegions::kRegionTable) rows.emplace_back(row.locale, row.name);
        return rows;
    }();
    return table;
}

OptString KXLanguageHelper::regionNameForLocale(const std::string& locale) {
    const auto it = regionIndex().find(locale);
    return it == regionIndex().end() ? OptString{} : OptString{it->second};
}

OptString KXLanguageHelper::getLocaleFromLanguageCode(const OptString& code) {
    // Fixed pairs come first, then the length decides: "de" becomes "de_DE", "pt-BR" becomes
    // "pt_BR", and other codes of up to four characters, such as "fil", give null. The result is
    // not checked against the region table.
    if (!code) return std::nullopt;
    const std::string& c = *code;
    if (c == "en") return "en_US";
    if (c == "ja") return "ja_JP";
    if (c == "zh-Hans" || c == "zh-Hans-CN") return "zh_CN";
    if (c == "zh-Hant" || c == "zh-Hant-TW") return "zh_TW";
    if (c == "he-IL") return "en_IL";
    if (c.size() == 2) return c + "_" + upper(c);
    if (c.size() > 4) return replaced(c, '-', '_');
    return std::nullopt;
}

OptString KXLanguageHelper::getRegionForLanguageCode(const OptString& code) {
    // Also takes locale names, which is how chooseStartupLanguage uses it: "de_CH" comes back
    // unchanged. Codes longer than four characters are not checked against the table; shorter ones
    // outside the fixed pairs give a table row or null.
    if (!code) return std::nullopt;
    const std::string& c = *code;
    if (c == "en") return "en_US";
    if (c == "ja") return "ja_JP";
    if (c == "zh-Hans" || c == "zh-Hans-CN" || c == "zh") return "zh_CN";
    if (c == "zh-Hant" || c == "zh-Hant-TW") return "zh_TW";
    if (c.size() > 4) return replaced(c, '-', '_');
    // "de" gives "de_DE" if the table has that row. A code whose doubled form is not listed falls
    // to the loop, which takes the first row with that language.
    if (c.size() == 2 && inTable(c + "_" + upper(c))) return c + "_" + upper(c);
    for (const auto& row : regionsWithNames())
        if (parseLocale(row.first).language == c) return row.first;
    return std::nullopt;
}

OptString KXLanguageHelper::getLanguageCodeFromLocale(const OptString& locale) {
    if (!locale) return std::nullopt;
    const std::string& l = *locale;
    // The exceptions must precede the general rule, which would turn "zh_CN" into "zh-CN".
    // Otherwise "de_DE" gives "de-DE", a bare "de" stays as it is, and other names under five
    // characters give null.
    if (l == "en_UK") return "en-GB";
    if (l == "ja_JP") return "ja";
    if (l == "zh_CN") return "zh-Hans";
    if (l == "zh_TW") return "zh-Hant";
    if (l == "en_IL") return "he-IL";
    if (l.size() < 5) return l.size() == 2 ? OptString{l} : OptString{};
    return replaced(l, '_', '-');
}

OptString KXLanguageHelper::getSimplifiedRegionForRegion(const OptString& region) {
    // Drops the middle part of a long name: "zh_Hans_CN" gives "zh_CN", and "en_Latn" gives "en".
    // Null, names of up to five characters and names with four or more parts come back unchanged.
    if (!region || region->size() <= 5) return region;
    std::vector<std::string> parts;
    std::stringstream in(*region);
    for (std::string p; std::getline(in, p, '_');) parts.push_back(p);
    // getline yields no field after a final separator, so the empty one is added by hand:
    // "zh_Hans_" then has three parts and gives "zh_", not "zh".
    if (region->back() == '_') parts.emplace_back();
    if (parts.size() == 2) return parts[0];
    if (parts.size() == 3) return parts[0] + "_" + parts[2];
    return region;
}

OptString KXLanguageHelper::getLanguageCodeIDFromLocale(const OptString& locale) {
    return locale ? nonEmpty(parseLocale(*locale).language) : OptString{};
}

OptString KXLanguageHelper::getCountryCodeFromLocale(const OptString& locale) {
    return locale ? nonEmpty(parseLocale(*locale).country) : OptString{};
}

bool KXLanguageHelper::isCountryCodeEqualsForLocales(const OptString& locale1, const OptString& locale2) {
    const OptString a = getCountryCodeFromLocale(locale1), b = getCountryCodeFromLocale(locale2);
    // Two locales that both lack a country do not match.
    return a && b && *a == *b;
}

OptStrings KXLanguageHelper::getLocalesWithSameCountryCode(const std::vector<std::string>& locales,
                                                           const OptString& locale) {
    std::vector<std::string> out;
    for (const auto& l : locales)
        if (isCountryCodeEqualsForLocales(l, locale)) out.push_back(l);
    // No match gives null, not an empty list, so a caller that got a list may read its front.
    return out.empty() ? OptStrings{} : OptStrings{std::move(out)};
}

OptString KXLanguageHelper::getDefaultUserLocale() { return defaults().stringForKey(kAppleLocaleKey); }
OptStrings KXLanguageHelper::getDefaultUserLanguages() { return defaults().arrayForKey(kAppleLanguagesKey); }
OptStrings KXLanguageHelper::getDefaultUserSupportedLanguages() {
    return defaults().arrayForKey(kSupportedLanguagesKey);
}

void KXLanguageHelper::setDefaultUserLocale(const OptString& locale) {
    // Null leaves the stored locale as it is; it does not clear it.
    if (locale) defaults().setString(kAppleLocaleKey, *locale);
}

void KXLanguageHelper::setDefaultUserLanguages(const OptStrings& languages) {
    if (languages) defaults().setArray(kAppleLanguagesKey, *languages);
}

std::string KXLanguageHelper::configurationListPath() {
    return platform::Paths::userConfigDir() + "/KorvexConfiguration.plist";
}

OptStrings KXLanguageHelper::getSupportedLanguages() {
    // A non-empty remembered list wins over the configuration file. An empty one is treated as
    // absent.
    if (const OptStrings remembered = getDefaultUserSupportedLanguages(); remembered && !remembered->empty())
        return remembered;

    const std::string path = configurationListPath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;

    std::string text;
    // On an error file_size returns the largest value, so the comparison fails then too. A file
    // that is too large or has no readable size leaves the text empty, which ends in the parse
    // error below.
    if (std::filesystem::file_size(path, ec) <= kMaxConfigurationListSize && !ec) {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    // pugixml returns an empty node for a missing child, so the chained lookup needs no check in
    // between.
    const pugi::xml_node dict = doc.child("plist").child("dict");
    if (!parsed || !dict) {
        // 100 is the XML property-list format, 200 the binary one (which this list never is).
        const unsigned long format = text.rfind("bplist", 0) == 0 ? 200 : 100;
        platform::systemLogf(platform::SystemLogPriority::Error, "Error reading plist: %s, format: %lu",
                             parsed ? "no top-level dictionary" : parsed.description(), format);
        return std::nullopt;
    }
    pugi::xml_node array;
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key"))
        if (std::string(key.text().get()) == kSupportedLanguagesKey) {
            // A property list stores each key and its value as neighbouring elements, so the value
            // is the next sibling. If nothing follows, the node is empty and its name fails the
            // test below.
            array = key.next_sibling();
            break;
        }
    if (std::string(array.name()) != "array") return std::nullopt;
    std::vector<std::string> listed;
    for (pugi::xml_node item : array.children("string")) listed.push_back(item.text().get());
    if (listed.empty()) return std::nullopt;
    // Locales missing from the region table are dropped and the order is kept. If none is known
    // the result is an empty list, not null, so callers have to handle both.
    std::vector<std::string> supported;
    for (const auto& locale : listed)
        if (inTable(locale)) supported.push_back(locale);
    return supported;
}

const std::vector<std::string>& KXLanguageHelper::getDefaultSupportedLanguages() {
    // The order has a meaning: chooseStartupLanguage falls back to the first entry of a country,
    // so "fr_CH" comes before "it_CH" for Switzerland and "en_CA" before "fr_CA" for Canada.
    static const std::vector<std::string> list = {
        "en_US", "en_GB", "en_NZ", "en_AU", "en_CA", "en_HK", "en_SG", "es_ES", "es_AR", "es_CL", "es_CO",
        "es_CR", "es_EC", "es_GT", "es_MX", "es_PA", "es_PY", "es_PE", "es_PR", "es_VE", "fr_FR", "de_DE",
        "ja_JP", "ko_KR", "zh_CN", "it_IT", "en_IN", "en_PH", "fr_CH", "it_CH", "zh_TW", "fr_CA"};
    return list;
}

void KXLanguageHelper::rememberSupportedLanguages() {
    const OptStrings supported = getSupportedLanguages();
    // Once a non-empty list is stored under this key, getSupportedLanguages() returns it and no
    // longer reads the configuration file.
    defaults().setArray(kSupportedLanguagesKey, supported ? *supported : getDefaultSupportedLanguages());
}

OptString KXLanguageHelper::getLanguageNameForLocale(const OptString& locale) {
    if (!locale) return std::nullopt;
    const OptString name = regionNameForLocale(*locale);
    return name ? OptString{platform::localized(*name)} : OptString{};
}

OptString KXLanguageHelper::getLanguageNameForLanguageCode(const OptString& code) {
    return getLanguageNameForLocale(getRegionForLanguageCode(code));
}

OptString KXLanguageHelper::getLanguageCodeFromLanguageName(const OptString& name) {
    if (!name) return std::nullopt;
    // Compares translated names, so the name must be in the language that platform::localized
    // currently yields. If two rows share a translation, the first one wins.
    for (const auto& row : regionsWithNames())
        if (platform::localized(row.second) == *name) return getLanguageCodeFromLocale(row.first);
    return std::nullopt;
}

bool KXLanguageHelper::chooseStartupLanguage(const std::string& ownDomain, bool rememberSupported) {
    // Whether the domain's file exists is decided before anything is written to it.
    std::error_code ec;
    const bool ownFileExists = std::filesystem::exists(platform::Paths::userDefaultsPath(ownDomain), ec);
    // The in-memory default would lose the choice when main() returns to start the application.
    if (!defaultsSlot() || dynamic_cast<KXEnvironmentLanguageDefaults*>(defaultsSlot().get())) useDomain(ownDomain);

    // U holds the user's languages, L the locale, R its region, S that region without its middle
    // part, and G the languages from outside the program's own domain. Missing lists become empty
    // ones.
    const std::vector<std::string> U = getDefaultUserLanguages().value_or(std::vector<std::string>{});
    const OptString L = getDefaultUserLocale();
    const OptString R = getRegionForLanguageCode(L);
    const OptString S = getSimplifiedRegionForRegion(R);
    const std::vector<std::string> G =
        defaults().globalArrayForKey(kAppleLanguagesKey).value_or(std::vector<std::string>{});

    // More than one language always leads to a choice. A single one does so only while the domain
    // has no file and the entry equals the global one: "de-DE" in both lists is a first start.
    // Checking that the sizes match and U is not empty makes both front() calls valid.
    const bool choose =
        U.size() > 1 || (!ownFileExists && U.size() == G.size() && !U.empty() && U.front() == G.front());
    if (!choose) return false;

    std::vector<std::string> P = getSupportedLanguages().value_or(std::vector<std::string>{});
    // Covers a missing list as well as one whose entries were all unknown.
    if (P.empty()) P = getDefaultSupportedLanguages();

    // A failed conversion stores nothing, so the user's list stays as it was.
    auto store = [](const OptString& code) {
        if (code) setDefaultUserLanguages(std::vector<std::string>{*code});
    };
    if (contains(P, R)) {
        // Converts the locale itself, not its region: a bare "de" matches through "de_DE" but is
        // stored as "de".
        store(getLanguageCodeFromLocale(L));
    } else if (contains(P, S)) {
        // "zh_Hans_CN" is not in the default list, but its short form "zh_CN" is, and "zh-Hans" is
        // stored.
        store(getLanguageCodeFromLocale(S));
    } else if (const OptStrings C = getLocalesWithSameCountryCode(P, L)) {
        OptString pick;
        // The user's languages form the outer loop, so their order outranks the order of the
        // supported list.
        for (const auto& language : U) {
            const OptString wanted = getLanguageCodeIDFromLocale(language);
            for (const auto& candidate : *C)
                if (!pick && wanted && getLanguageCodeIDFromLocale(candidate) == wanted) pick = candidate;
            if (pick) break;
        }
        // With the default list, "de_CH" finds "fr_CH" and "it_CH". If the user's languages are
        // "de-CH" and "it-CH", "it-CH" is stored; with "de-CH" alone the front entry gives
        // "fr-CH".
        store(getLanguageCodeFromLocale(pick ? pick : C->front()));
    } else {
        // No supported locale shares the country, so the first user language with a supported
        // region is taken. With the default list, locale "sv_SE" and languages "sv-SE" and "de-DE"
        // store "de-DE". Without a match nothing is stored, yet the method still returns true.
        for (const auto& language : U)
            if (const OptString region = getRegionForLanguageCode(language); contains(P, region)) {
                store(getLanguageCodeFromLocale(region));
                break;
            }
    }
    if (rememberSupported) rememberSupportedLanguages();
    return true;
}
