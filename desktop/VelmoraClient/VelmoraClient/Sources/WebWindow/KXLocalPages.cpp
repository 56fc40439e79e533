/*
 * Builds file URLs for the program's own pages and tests whether a URL lands in their folder,
 * resolving both sides with realpath so that links and ".." cannot make one place look like two.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXLocalPages.h"

#include <cstdlib>

#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "platform/base/Paths.h"

namespace {

std::string canonicalPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string out = real ? real : "";
    free(real);
    return out;
}

}  // namespace

namespace KXLocalPages {

std::string directory() { return canonicalPath(platform::Paths::resourceDir() + "/pages"); }

std::string urlForPage(const std::string& filename) {
    const std::string dir = directory();
    return "file://" + (dir.empty() ? platform::Paths::resourceDir() + "/pages" : dir) + "/" + filename;
}

bool isLocalPageURL(const std::string& url) {
    const auto path = URLHelper::filePathFromFileURL(url.substr(0, url.find_first_of("?#")));
    const std::string pages = directory();
    if (!path || pages.empty()) return false;
    const std::string real = canonicalPath(*path);
    // The added slash keeps siblings out: with pages "/a/pages", the file "/a/pages2/x.html" does
    // not match, and neither does the folder itself.
    return !real.empty() && real.rfind(pages + "/", 0) == 0;
}

}  // namespace KXLocalPages
