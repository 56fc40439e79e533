#pragma once
// The program's own local pages (platform::Paths::resourceDir() + "/pages").
//
// Guarantees:
// - Paths are compared in their canonical form (no "..", no symbolic links),
//   as the web engine reports them: a page of the folder matches whether the
//   program runs from its build tree or an install under /usr.
// - A URL that is not a file URL, names no existing file, or whose canonical
//   path lies outside the folder is never a local page.
// - Stateless; any thread.

#include <string>

namespace KXLocalPages {

// The canonical folder of the pages ("" when it does not exist).
std::string directory();
// The file URL of the page FILENAME in that folder.
std::string urlForPage(const std::string& filename);
// Whether URL (query and fragment ignored) names a file inside the folder.
bool isLocalPageURL(const std::string& url);

}  // namespace KXLocalPages
