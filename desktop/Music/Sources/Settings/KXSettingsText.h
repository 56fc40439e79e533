#pragma once
// The settings' text of any bytes (a folder, a playlist id), and back.
//
// Guarantees:
// - Any bytes come back as they were. Bytes that are not printable UTF-8, or
//   that begin with "%", are stored as "%" and the bytes, "%XX" for each byte
//   that is not printable ASCII or is "%" (so at least one escape); any other
//   text is stored as it stands, and a text not written this way stands for
//   itself.
// - Plain functions of their argument: usable on any thread (the settings'
//   write queue applies a change of the stored selection with them).
// Nothing is thrown beyond std::bad_alloc.

#include <string>

namespace KXSettingsText {

std::string storedTextForBytes(const std::string& bytes);
std::string bytesForStoredText(const std::string& text);

}  // namespace KXSettingsText
