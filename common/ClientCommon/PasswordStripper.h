#pragma once
// Scrubbing of text before it is logged. Each function returns a copy of the
// text in which what may be secret or personal is replaced by a marker in the
// form of an HTML comment, so that the log shows that something was removed.
//
// Guarantees, for all four:
// - Every line is looked at: the first and the last (with or without a line
//   feed), and each of any number of adjacent matching lines.
// - Names are matched in any letter case.
// - A scrubbed line keeps its leading tabs and blanks and its line ending;
//   only its content becomes the marker.
// - A text without matches comes back unchanged, byte for byte.
// - Nothing throws except std::bad_alloc; the work is linear in the text's
//   length (all searchers are built once, on first use).
//
// Secret names, in key=value, URL-parameter ("?", "&", ";", "#" before the
// name; also percent-encoded, as in "user%5Bpassword%5D=") and JSON or
// property-list form ("name" : value, "name" = value, and JSON quoted inside a
// quoted text, {\"name\":\"value\"}):
// any name containing "pass" (password, passcode, passwd...), names ending in
// "psk" or "key", names ending in "token" (access_token, refresh_token...) and
// names ending in "secret" (client_secret).

#include <string>

namespace VelmoraClientCommon {

// Lines containing "pass" become "<!-- password omitted from log -->".
std::string stripPasswordLines(const std::string& text);

// The values of secret names are replaced. In key=value and URL-parameter
// form the parameter itself becomes the marker ("a=1&password=x&b=2" gives
// "a=1&<!-- password omitted from log -->&b=2"; the value runs to a blank, a
// line end or an "&" that begins another name=value parameter, so a secret
// holding "&" is hidden whole); in JSON form the value does
// ("\"refresh_token\" : \"<!-- token omitted from log -->\"").
std::string stripPasswordURLParameters(const std::string& text);

// Lines with profile data (user name, birth date, full name, gender, height,
// weight, time zone, greeting), HTML-escaped script and select elements
// (however many lines they span) and the sentence "... was found and syncing
// is in progress." become "<!-- personal data omitted from log -->".
std::string stripPersonalDataLines(const std::string& text);

// Lines holding a secret name with a value (the watch's pre-shared key, OAuth
// tokens, passwords) become a marker naming what was removed, such as
// "<!-- psk omitted from log -->".
std::string stripMusicDataLines(const std::string& text);

}  // namespace VelmoraClientCommon
