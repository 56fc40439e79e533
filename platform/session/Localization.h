#pragma once
// The program's own texts in the chosen language, through gettext. The
// English text is the message id; a text without a translation comes back
// unchanged. Safe from any thread once set up; setUp and setLanguage belong to
// the start of the program (main thread, before other threads translate).

#include <string>

namespace platform {

// Binds the text domain DOMAIN to the catalogue folder LOCALE_DIR (holding
// LANG/LC_MESSAGES/DOMAIN.mo). Without a call, the domain "velmora" and the
// folder $VELMORA_LOCALEDIR, else /usr/share/locale, are used.
void setUpLocalization(const std::string& domain, const std::string& localeDir);

// Chooses the language of translations: a language code as the user defaults
// hold it ("de", "en-GB", "zh-Hans") or a locale identifier ("de_DE"). An
// empty code returns to the environment's choice.
void setLocalizationLanguage(const std::string& languageCode);

// TEXT translated, or TEXT itself.
std::string localized(const std::string& text);

}  // namespace platform
