#pragma once
// Scrubbing of text before it is logged. Each function returns a copy of the
// text in which what may be secret or personal is replaced by a marker in the
// form of an HTML comment, so that the log shows that something was removed.
//
// Guarantees, for all of them:
// - Every line is looked at: the first and the last (with or without a line
//   feed), and each of any number of adjacent matching lines.
// - Names are matched in any letter case.
// - A scrubbed line keeps its leading tabs and blanks and its line ending;
//   only its content becomes the marker.
// - A text without matches comes back unchanged, byte for byte.
// - Nothing throws except std::bad_alloc; the work is linear in the text's
//   length, whatever the text (all searchers are built once, on first use).
//
// Secret names: any name containing "pass" (password, passcode, passwd...),
// names ending in "psk" or "key", in "token" (access_token, refresh_token...),
// in "secret" (client_secret), in "authorization" (also Proxy-Authorization)
// or "signature" (X-Amz-Signature), and in "cookie" (Cookie, Set-Cookie).
// A name is judged as it reads once its percent escapes ("p%61ssword", also
// escaped twice) and JSON escapes ("pass\u0077ord") are undone.
//
// The forms a secret is found in:
// - key=value and URL parameters ("?", "&", ";", "#" before the name), also
//   percent-encoded ("user%5Bpassword%5D=") and inside an escaped address
//   ("redirect_uri=https%3A%2F%2Fh%2Fcb%3Faccess_token%3D...%26state%3D1");
// - "name: value" and HTTP header lines ("Authorization: Bearer ...",
//   "Cookie: a=1; b=2", "X-Api-Key: ..."), also inside a quoted text;
// - JSON and property-list text ("name" : value, "name" = value, a list of
//   texts, {"Set-Cookie": ["a=1", "b=2"]}, JSON quoted inside a quoted text,
//   {\"name\":\"value\"}), and a "value" named by the "name" or "type"
//   before it ({"name":"Authorization","value":"..."}, <input
//   type="password" value="...">);
// - XML: <password>...</password>, <proxyPassword value="..."/>, and the
//   property-list pair <key>refresh_token</key> <string>...</string>;
// - a form part named "password" (Content-Disposition: form-data;
//   name="password"): its body, up to the next boundary;
// - command-line options: "--password VALUE";
// - "scheme://user:password@host";
// - private keys: the body of a -----BEGIN ... PRIVATE KEY----- block, to its
//   END line or, cut short, to the end of the text.

#include <string>

namespace VelmoraClientCommon {

// Lines containing "pass" become "<!-- password omitted from log -->".
std::string stripPasswordLines(const std::string& text);

// The values of secrets are replaced by a marker naming what was removed. In
// key=value and URL-parameter form the parameter itself becomes the marker
// ("a=1&password=x&b=2" gives "a=1&<!-- password omitted from log -->&b=2");
// an unquoted value runs on over blanks while plain words follow (all of
// "password=correct horse battery staple" is hidden) and over an "&" that
// begins no other name=value parameter (a secret holding "&" is hidden whole,
// the parameters after it are kept). In the other forms the value does
// ("\"refresh_token\" : \"<!-- token omitted from log -->\""); the scheme of
// an authorization stays ("Authorization: Bearer <!-- credentials omitted
// from log -->").
std::string stripPasswordURLParameters(const std::string& text);

// One HTTP header's VALUE as it may be logged, judged by its NAME (any case):
// the value of a header that carries credentials (Authorization, Cookie,
// Set-Cookie, X-Auth-Token, X-Api-Key, and any name holding "auth", "token",
// "key", "secret", "session", "pass"...) becomes the marker, keeping an
// authorization's scheme ("Bearer <!-- credentials omitted from log -->");
// any other value goes through stripPasswordURLParameters. Challenges
// ("WWW-Authenticate") are not credentials.
std::string stripHeaderValue(const std::string& name, const std::string& value);

// Lines with profile data (user name, birth date, full name, gender, height,
// weight, time zone, greeting), HTML-escaped script and select elements
// (however many lines they span) and the sentence "... was found and syncing
// is in progress." become "<!-- personal data omitted from log -->".
std::string stripPersonalDataLines(const std::string& text);

// Lines holding a secret (in any of the forms above: the watch's pre-shared
// key, OAuth tokens, passwords, authorizations, private keys) become a marker
// naming what was removed, such as "<!-- psk omitted from log -->"; a secret
// that spans lines makes them one marker.
std::string stripMusicDataLines(const std::string& text);

// The watch's pre-shared key PSK as it may be logged: the marker
// "<!-- psk omitted from log -->" when it is shorter than 5 characters, its
// last 4 characters up to 8, else its first 4, "...." and its last 4.
std::string maskedPSK(const std::string& psk);

}  // namespace VelmoraClientCommon
