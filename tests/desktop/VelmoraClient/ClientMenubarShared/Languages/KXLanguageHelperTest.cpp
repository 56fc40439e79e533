/*
 * Checks the conversions between locales, language codes, regions and display names, the list of
 * supported languages, the language chosen at startup, and translation through gettext. Most tests
 * install an in-memory store in the helper, fill it with the user's settings, call the helper and
 * read back what it stored. One startup test removes that store and works on the program's real
 * defaults file and the locale environment instead. The installed store, the files, the
 * environment and the translation language are shared by the whole process, so tests clear or
 * restore what they touch.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <optional>

#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "platform/base/Paths.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/process/Process.h"
#include "platform/session/Localization.h"
#include "tests/support/TestEnvironment.h"

namespace {

using H = KXLanguageHelper;
using testsupport::writeFile;

// User defaults with a global domain the test chooses.
class FakeDefaults : public KXLanguageDefaults {
public:
    std::map<std::string, std::string> strings;
    // The program's own arrays and the system-wide ones are kept apart, so a test can tell a
    // choice the helper stored from a setting that was there before.
    std::map<std::string, std::vector<std::string>> arrays, global;
    OptString stringForKey(const std::string& k) override {
        // Looks before indexing, because operator[] would insert an empty string and the key would
        // then seem to be set.
        return strings.count(k) ? OptString{strings[k]} : OptString{};
    }
    // The program's own value hides the global one: with only global["AppleLanguages"] = {"en"},
    // the result is {"en"} until the program stores its own list.
    OptStrings arrayForKey(const std::string& k) override {
        if (arrays.count(k)) return arrays[k];
        return globalArrayForKey(k);
    }
    // Skips the program's own arrays, so a caller can see the system setting even after a choice
    // was stored.
    OptStrings globalArrayForKey(const std::string& k) override {
        return global.count(k) ? OptStrings{global[k]} : OptStrings{};
    }
    void setString(const std::string& k, const std::string& v) override { strings[k] = v; }
    // Writes go to the program's own arrays and leave the global ones as the test set them.
    void setArray(const std::string& k, const std::vector<std::string>& v) override { arrays[k] = v; }
};

class LanguageHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_shared<FakeDefaults>();
        H::setDefaults(defaults);
        // Both files would carry state between tests: the list supplies supported languages, and
        // an existing defaults file makes a start look like a later run. Removing a file that does
        // not exist is no error.
        std::filesystem::remove(H::configurationListPath());
        std::filesystem::remove(platform::Paths::userDefaultsPath(kDomain));
    }
    // The helper holds the store statically, so it is taken out again for tests that do not use
    // this fixture.
    void TearDown() override { H::setDefaults(nullptr); }
    static constexpr const char* kDomain = "com.korvex.VelmoraClient";
    std::shared_ptr<FakeDefaults> defaults;
};

TEST_F(LanguageHelperTest, RegionTableHasItsRowsInOrder) {
    const auto& table = H::regionsWithNames();
    // A fatal check, since front() and back() need a table with rows. The first and last rows then
    // pin the order.
    ASSERT_EQ(table.size(), 289u);
    EXPECT_EQ(table.front().first, "en_AS");
    EXPECT_EQ(table.back().first, "zu_ZA");
    // The English rows sampled here carry the country alone, such as "United States", while most
    // others name the language with the country in brackets. A new row has to follow the form of
    // its neighbours.
    const std::map<std::string, std::string> telling = {{"en_US", "United States"},
                                                        {"en_GB", "United Kingdom"},
                                                        {"zh_CN", "Chinese (China)"},
                                                        {"zh_Hans_CN", "Chinese (Simplified Han, China)"},
                                                        {"zh_TW", "Chinese (Taiwan)"},
                                                        {"zh_Hant_TW", "Chinese (Traditional Han, Taiwan)"},
                                                        {"es_419", "Spanish (Latin America)"},
                                                        {"ja_JP", "Japanese (Japan)"},
                                                        {"he_IL", "Hebrew (Israel)"},
                                                        {"fr_CI", "French (C\u00f4te d\u2019Ivoire)"},
                                                        {"fr_RE", "French (R\u00e9union)"},
                                                        {"fr_BL", "French (Saint Barth\u00e9lemy)"},
                                                        {"nb_NO", "Norwegian Bokm\u00e5l (Norway)"},
                                                        {"eo", "Esperanto"},
                                                        {"en_HK", "Hong Kong SAR China"},
                                                        {"de_DE", "German (Germany)"}};
    for (const auto& [locale, name] : telling) EXPECT_EQ(H::regionNameForLocale(locale), name) << locale;
    // A locale without a row gives no value rather than an empty name, and so does a missing
    // locale.
    EXPECT_FALSE(H::getLanguageNameForLocale("ru_RU"));
    EXPECT_FALSE(H::getLanguageNameForLocale(std::nullopt));
}

TEST_F(LanguageHelperTest, ConvertersFollowTheirRules) {
    struct Case {
        // One table can hold all the converters because they share this signature; one with other
        // parameters needs its own checks, as below.
        OptString (*fn)(const OptString&);
        OptString in, out;
    };
    // The conversions are not plain swaps of "-" and "_". "he-IL" becomes "en_IL" and comes back
    // as "he-IL"; "en" becomes "en_US" but "de" becomes "de_DE". Both "en_GB" and "en_UK" lead to
    // "en-GB", so the way back is not unique. "fil" has no locale by the first converter, yet its
    // region is "fil_PH". Simplifying drops the script, "zh_Hant_HK" to "zh_HK", and leaves a name
    // of four parts alone.
    const Case cases[] = {
        {H::getLocaleFromLanguageCode, "he-IL", "en_IL"},
        {H::getLocaleFromLanguageCode, "zh-Hans", "zh_CN"},
        {H::getLocaleFromLanguageCode, "zh-Hant-TW", "zh_TW"},
        {H::getLocaleFromLanguageCode, "en-GB", "en_GB"},
        {H::getLocaleFromLanguageCode, "en", "en_US"},
        {H::getLocaleFromLanguageCode, "de", "de_DE"},
        {H::getLocaleFromLanguageCode, "pt-BR", "pt_BR"},
        {H::getLocaleFromLanguageCode, "fil", std::nullopt},
        {H::getLocaleFromLanguageCode, "abcd", std::nullopt},
        {H::getLocaleFromLanguageCode, std::nullopt, std::nullopt},
        {H::getLanguageCodeFromLocale, "en_IL", "he-IL"},
        {H::getLanguageCodeFromLocale, "zh_CN", "zh-Hans"},
        {H::getLanguageCodeFromLocale, "zh_TW", "zh-Hant"},
        {H::getLanguageCodeFromLocale, "en_GB", "en-GB"},
        {H::getLanguageCodeFromLocale, "en_UK", "en-GB"},
        {H::getLanguageCodeFromLocale, "ja_JP", "ja"},
        {H::getLanguageCodeFromLocale, "es_419", "es-419"},
        {H::getLanguageCodeFromLocale, "de", "de"},
        {H::getLanguageCodeFromLocale, "abc", std::nullopt},
        {H::getRegionForLanguageCode, "fr", "fr_FR"},
        {H::getRegionForLanguageCode, "eo", "eo"},
        {H::getRegionForLanguageCode, "zh", "zh_CN"},
        {H::getRegionForLanguageCode, "fil", "fil_PH"},
        {H::getRegionForLanguageCode, "de-AT", "de_AT"},
        {H::getRegionForLanguageCode, "xx", std::nullopt},
        {H::getSimplifiedRegionForRegion, "zh_Hant_HK", "zh_HK"},
        {H::getSimplifiedRegionForRegion, "en_US", "en_US"},
        {H::getSimplifiedRegionForRegion, "es_419", "es"},
        {H::getSimplifiedRegionForRegion, "a_b_c_d", "a_b_c_d"},
        {H::getCountryCodeFromLocale, "zh_Hans_CN", "CN"},
        {H::getCountryCodeFromLocale, "es_419", "419"},
        {H::getCountryCodeFromLocale, "eo", std::nullopt},
        {H::getLanguageCodeIDFromLocale, "zh_Hans_CN", "zh"},
        {H::getLanguageCodeIDFromLocale, "en-GB", "en"},
    };
    // The input is printed because the rows have no names of their own.
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << (c.in ? *c.in : "nothing");
    EXPECT_TRUE(H::isCountryCodeEqualsForLocales("fr_CH", "it_CH"));
    // Without a country code there is nothing to compare, so even a locale and itself do not
    // match.
    EXPECT_FALSE(H::isCountryCodeEqualsForLocales("eo", "eo"));
    // The country is CH: de_DE drops out, and the other two keep their order from the list.
    EXPECT_EQ(H::getLocalesWithSameCountryCode({"de_DE", "fr_CH", "it_CH"}, "de_CH"),
              (std::vector<std::string>{"fr_CH", "it_CH"}));
    // No match gives no value, not an empty list.
    EXPECT_FALSE(H::getLocalesWithSameCountryCode({"de_DE"}, "de_AT"));
    // Goes from the name to its row, en_GB, and from there to the language code.
    EXPECT_EQ(H::getLanguageCodeFromLanguageName("United Kingdom"), "en-GB");
    EXPECT_EQ(H::getLanguageNameForLanguageCode("ja"), "Japanese (Japan)");
}

TEST_F(LanguageHelperTest, SupportedListComesFromRememberedThenConfigurationList) {
    // With neither a remembered list nor a file there is no answer; the built-in list is not used
    // silently.
    EXPECT_FALSE(H::getSupportedLanguages());
    writeFile(H::configurationListPath(),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key><string>x</string>"
              "<key>SupportedLanguages</key><array><string>xx_YY</string><string>de_DE</string></array>"
              "</dict></plist>");
    // The unknown region xx_YY is filtered out and the key Other is passed over.
    EXPECT_EQ(H::getSupportedLanguages(), std::vector<std::string>{"de_DE"});
    H::rememberSupportedLanguages();
    EXPECT_EQ(defaults->arrays["SupportedLanguages"], std::vector<std::string>{"de_DE"});

    // The remembered list comes before the file, so it has to go before the damaged file can be
    // noticed.
    defaults->arrays.erase("SupportedLanguages");
    writeFile(H::configurationListPath(), "<plist><dict><key>SupportedLanguages</key><array>");  // damaged
    // An array that is never closed counts as no list at all, so de_DE from the earlier file does
    // not linger.
    EXPECT_FALSE(H::getSupportedLanguages());
    H::rememberSupportedLanguages();
    // Remembering falls back to the built-in list when the file offers none. The file is still
    // damaged at the next line, so that answer comes from the remembered copy.
    EXPECT_EQ(defaults->arrays["SupportedLanguages"], H::getDefaultSupportedLanguages());
    EXPECT_EQ(H::getSupportedLanguages(), H::getDefaultSupportedLanguages());
}

TEST_F(LanguageHelperTest, StartupChoiceFallsBackToAUserLanguageOfASupportedRegion) {
    defaults->arrays["AppleLanguages"] = {"de-DE", "en"};
    defaults->strings["AppleLocale"] = "de_AT";
    // True means a choice was stored. The second argument asks for the supported list to be
    // remembered as well.
    EXPECT_TRUE(H::chooseStartupLanguage(kDomain, true));
    // The region de_AT is not chosen; the user's de-DE is, and the stored list shrinks from two
    // languages to that one.
    EXPECT_EQ(defaults->arrays["AppleLanguages"], std::vector<std::string>{"de-DE"});
    EXPECT_EQ(defaults->arrays["SupportedLanguages"], H::getDefaultSupportedLanguages());
}

TEST_F(LanguageHelperTest, StartupChoiceOnFirstRunTakesTheSupportedRegion) {
    // Only the global domain has languages and no defaults file exists, which is how a first run
    // looks.
    defaults->global["AppleLanguages"] = {"en"};
    defaults->strings["AppleLocale"] = "en_CA";
    EXPECT_TRUE(H::chooseStartupLanguage(kDomain, true));
    // The region en_CA is supported, so it gives en-CA although the user's language is plain "en".
    EXPECT_EQ(defaults->arrays["AppleLanguages"], std::vector<std::string>{"en-CA"});
    EXPECT_TRUE(defaults->arrays.count("SupportedLanguages"));
}

TEST_F(LanguageHelperTest, StartupChoicePicksTheCountrysRegionMatchingAUserLanguage) {
    // fr_CH and it_CH share the country; the user's Italian decides.
    defaults->arrays["AppleLanguages"] = {"it", "fr"};
    defaults->strings["AppleLocale"] = "rm_CH";
    EXPECT_TRUE(H::chooseStartupLanguage(kDomain, false));
    EXPECT_EQ(defaults->arrays["AppleLanguages"], std::vector<std::string>{"it-CH"});
    // The second argument was false, so the language is stored without the supported list.
    EXPECT_FALSE(defaults->arrays.count("SupportedLanguages"));
}

TEST_F(LanguageHelperTest, StartupChoiceKeepsAnEarlierChoice) {
    // An empty property list is enough here: it is the file's presence that marks an earlier run.
    writeFile(platform::Paths::userDefaultsPath(kDomain), "<plist/>");
    defaults->global["AppleLanguages"] = {"en"};
    defaults->arrays["AppleLanguages"] = {"en"};
    defaults->strings["AppleLocale"] = "en_CA";
    // The same locale gave en-CA on a first run. Here the file and the single stored language
    // count as a choice already made, so nothing is written, not even the supported list that the
    // second argument asks for.
    EXPECT_FALSE(H::chooseStartupLanguage(kDomain, true));
    EXPECT_EQ(defaults->arrays["AppleLanguages"], std::vector<std::string>{"en"});
    EXPECT_FALSE(defaults->arrays.count("SupportedLanguages"));
}

// What main() does before the application starts: with nothing installed yet,
// the choice lands in the program's own domain file, where the next run (and
// the preferences object of this run) finds it.
TEST_F(LanguageHelperTest, StartupChoiceIsKeptInTheProgramsDomain) {
    // Takes out the store that SetUp installed, so the helper has to use the real file.
    H::setDefaults(nullptr);
    // Restores the variables in its destructor, so they come back even when a check ends the test
    // early. A variable that was not set is remembered as having no value and is unset again, not
    // set to "".
    struct SavedEnv {
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        SavedEnv() {
            for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
                const char* v = std::getenv(name);
                // The value is copied before unsetenv, after which the pointer from getenv may no
                // longer be valid.
                saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
                unsetenv(name);
            }
        }
        ~SavedEnv() {
            for (const auto& [name, value] : saved)
                value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    } env;
    // The other three variables take precedence over LANG, so it decides only because they were
    // cleared.
    setenv("LANG", "en_CA.UTF-8", 1);

    EXPECT_TRUE(H::chooseStartupLanguage(kDomain, true));
    // Reads the file directly, which shows that the choice reached the disk and not just the
    // helper's memory.
    auto file = platform::UserDefaults::atPath(platform::Paths::userDefaultsPath(kDomain));
    EXPECT_EQ(file->stringArrayForKey("AppleLanguages"), std::vector<std::string>{"en-CA"});
    EXPECT_EQ(file->stringArrayForKey("SupportedLanguages"), H::getDefaultSupportedLanguages());
    // The next start finds the file and the one stored language: nothing changes.
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_FALSE(H::chooseStartupLanguage(kDomain, true));
    // The stored en-CA is used although LANG now says German.
    EXPECT_EQ(H::getDefaultUserLanguages(), std::vector<std::string>{"en-CA"});
}

// The catalogue is made by gettext's own compiler, as a package build would.
TEST(Localization, TranslatesThroughGettextWithEnglishAsMessageId) {
    const std::string dir = testsupport::makeTempDir("locale");
    // gettext looks for catalogues under language/LC_MESSAGES/domain.mo, so the folder and file
    // name must agree with the language and domain set below.
    const std::string po = dir + "/de.po", mo = dir + "/de_DE/LC_MESSAGES/velmora-test.mo";
    std::filesystem::create_directories(std::filesystem::path(mo).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // compiler reads it. The entry with the empty msgid is the catalogue's header and declares the
    // charset that the umlaut needs.
    std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                         "msgid \"United Kingdom\"\nmsgstr \"Vereinigtes K\u00f6nigreich\"\n";
    platform::LaunchOptions msgfmt;
    msgfmt.arguments = {"msgfmt", "-o", mo, po};
    msgfmt.searchPath = true;
    auto compiler = platform::Process::start(msgfmt);
    // A machine without the tool skips the test; a tool that runs and fails is an error.
    if (!compiler) GTEST_SKIP() << "msgfmt (gettext) is not installed";
    const auto status = compiler->wait();
    ASSERT_TRUE(status && status->succeeded());

    platform::setUpLocalization("velmora-test", dir);
    platform::setLocalizationLanguage("de-DE");
    EXPECT_EQ(platform::localized("United Kingdom"), "Vereinigtes K\u00f6nigreich");
    // Names from the region table are translated on the way out, with the English name as the
    // message id.
    EXPECT_EQ(H::getLanguageNameForLocale("en_GB"), "Vereinigtes K\u00f6nigreich");
    // The way back compares against translated names, so the result depends on the language set at
    // the time.
    EXPECT_EQ(H::getLanguageCodeFromLanguageName("Vereinigtes K\u00f6nigreich"), "en-GB");
    EXPECT_EQ(platform::localized("Untranslated"), "Untranslated");
    // gettext itself answers an empty id with the catalogue's header, so the empty text needs
    // handling of its own.
    EXPECT_EQ(platform::localized(""), "");
    platform::setLocalizationLanguage("fr");
    // There is no French catalogue, so the English id comes back and no German is left over.
    EXPECT_EQ(platform::localized("United Kingdom"), "United Kingdom");
    // The language is set for the whole process and would otherwise reach later tests.
    platform::setLocalizationLanguage("");
}

}  // namespace
