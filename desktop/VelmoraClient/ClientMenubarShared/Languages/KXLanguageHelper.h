#pragma once
// The client's language and region choice. Three naming schemes meet here:
// language codes as the user defaults hold them ("en", "en-GB", "zh-Hans"),
// locale identifiers of the region table ("en_US", "zh_CN", "es_419") and the
// region names shown to people ("United Kingdom"). All operations are static;
// "nothing" in gives nothing out unless said otherwise. Main thread (and main()
// before the application starts); the region table is read-only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using OptString = std::optional<std::string>;
using OptStrings = std::optional<std::vector<std::string>>;

// Where the language settings live: the program's own user-defaults domain,
// with the system's choice ("global domain") behind it.
class KXLanguageDefaults {
public:
    virtual ~KXLanguageDefaults() = default;
    // The own domain's value, else the global domain's.
    virtual OptString stringForKey(const std::string& key) = 0;
    virtual OptStrings arrayForKey(const std::string& key) = 0;
    // The global domain alone.
    virtual OptStrings globalArrayForKey(const std::string& key) = 0;
    // Written into the own domain and synchronised.
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setArray(const std::string& key, const std::vector<std::string>& value) = 0;
};

// Own domain in memory; the global domain is the session's language
// environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), as "AppleLanguages"
// (language codes, "de-DE") and "AppleLocale" (an identifier, "de_DE").
class KXEnvironmentLanguageDefaults : public KXLanguageDefaults {
public:
    OptString stringForKey(const std::string& key) override;
    OptStrings arrayForKey(const std::string& key) override;
    OptStrings globalArrayForKey(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override;
    void setArray(const std::string& key, const std::vector<std::string>& value) override;

private:
    std::map<std::string, std::string> strings_;
    std::map<std::string, std::vector<std::string>> arrays_;
};

namespace platform {
class UserDefaults;
}

// The program's own user-defaults domain (re-read before every read, written
// through at once), with the session's language environment as the global
// domain behind it. What programs use.
class KXDomainLanguageDefaults : public KXLanguageDefaults {
public:
    explicit KXDomainLanguageDefaults(std::shared_ptr<platform::UserDefaults> own);
    OptString stringForKey(const std::string& key) override;
    OptStrings arrayForKey(const std::string& key) override;
    OptStrings globalArrayForKey(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override;
    void setArray(const std::string& key, const std::vector<std::string>& value) override;

private:
    std::shared_ptr<platform::UserDefaults> own_;
    KXEnvironmentLanguageDefaults global_;
};

class KXLanguageHelper {
public:
    static constexpr const char* kAppleLanguagesKey = "AppleLanguages";
    static constexpr const char* kAppleLocaleKey = "AppleLocale";
    static constexpr const char* kSupportedLanguagesKey = "SupportedLanguages";

    // Replaces where the settings are kept (the preferences object installs
    // the program's domain at start); null returns to the environment-backed
    // default, which keeps what is written in memory only.
    static void setDefaults(std::shared_ptr<KXLanguageDefaults> defaults);
    // Keeps the settings in the user-defaults domain OWN_DOMAIN.
    static void useDomain(const std::string& ownDomain);
    static KXLanguageDefaults& defaults();

    // The region table: locale identifier -> English name, in its fixed order.
    static const std::vector<std::pair<std::string, std::string>>& regionsWithNames();
    static OptString regionNameForLocale(const std::string& locale);

    static OptString getLocaleFromLanguageCode(const OptString& languageCode);
    static OptString getRegionForLanguageCode(const OptString& languageCode);
    static OptString getLanguageCodeFromLocale(const OptString& locale);
    static OptString getSimplifiedRegionForRegion(const OptString& region);
    static OptString getLanguageCodeIDFromLocale(const OptString& locale);
    static OptString getCountryCodeFromLocale(const OptString& locale);
    static bool isCountryCodeEqualsForLocales(const OptString& locale1, const OptString& locale2);
    static OptStrings getLocalesWithSameCountryCode(const std::vector<std::string>& locales, const OptString& locale);

    static OptString getDefaultUserLocale();
    static OptStrings getDefaultUserLanguages();
    static OptStrings getDefaultUserSupportedLanguages();
    static void setDefaultUserLocale(const OptString& locale);
    static void setDefaultUserLanguages(const OptStrings& languages);

    // The remembered list, else the configuration list's supported entries, else nothing.
    static OptStrings getSupportedLanguages();
    static const std::vector<std::string>& getDefaultSupportedLanguages();
    static void rememberSupportedLanguages();
    // The configuration list "KorvexConfiguration.plist" in the user's configuration folder.
    static std::string configurationListPath();

    static OptString getLanguageNameForLocale(const OptString& locale);
    static OptString getLanguageNameForLanguageCode(const OptString& languageCode);
    static OptString getLanguageCodeFromLanguageName(const OptString& name);

    // The start-up language choice of a program whose user-defaults domain
    // is OWN_DOMAIN; REMEMBER_SUPPORTED is the client's last step (the
    // menu-bar program skips it). Answers whether a choice was made. Run
    // before anything else set where the settings are kept, it keeps them in
    // OWN_DOMAIN, so the choice is there for the run that follows.
    static bool chooseStartupLanguage(const std::string& ownDomain, bool rememberSupported);
};
