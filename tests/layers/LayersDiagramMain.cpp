// layers-diagram: prints the layers diagram of the build's targets, or writes
// it into a document between its markers (ARCHITECTURE.md). See LayersDiagram.h.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "LayersDiagram.h"
#include "platform/base/AtomicFile.h"

namespace {

const char* const kUsage =
    "usage: layers-diagram PRODUCT_TARGETS [DOCUMENT]\n"
    "Prints the layers diagram of the targets the build lists in PRODUCT_TARGETS\n"
    "(build/product-targets.txt), or with DOCUMENT writes it there in place of what\n"
    "its diagram markers hold, leaving the rest as it is.\n";

// Reads in binary so that the bytes written back outside the markers are the ones read. An empty
// file also ends as kUnreadable, because inserting no characters sets the stream's failbit.
platform::Expected<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (!(in && text << in.rdbuf()))
        return platform::Error{layers::kDiagramErrorDomain, layers::kUnreadable, "cannot read " + path};
    return text.str();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "layers-diagram: %s\n", message.c_str());
    return 1;
}

// Each step stops at the first failure, so the file is written only once its whole new text exists
// in memory.
int writeInto(const std::string& path, const std::string& diagram) {
    const auto document = readWhole(path);
    if (!document) return fail(document.error().message);
    const auto updated = layers::withDiagram(*document, diagram);
    if (!updated) return fail(path + ": " + updated.error().message);
    // An unchanged document is not written at all, so running the refresh twice leaves the file
    // alone the second time.
    if (*updated == *document) {
        std::printf("%s: the diagram is up to date\n", path.c_str());
        return 0;
    }
    const auto written = platform::AtomicFile::write(path, *updated, {.mode = 0644, .keepExistingModeAndOwner = true});
    if (!written) return fail(path + ": " + written.error().message);
    std::printf("%s: diagram written\n", path.c_str());
    return 0;
}

}  // namespace

// Exit status is 0 for help, a printed diagram or a document that is written or already current, 1
// for whatever fail reports, and 2 for a wrong number of arguments.
int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const layers::Targets targets = layers::readTargets(first);
    // Stops before the document is opened; otherwise an empty list would replace its diagram with
    // one that shows no targets.
    if (targets.empty()) return fail("no targets listed in " + first + " (configure the build first)");
    const std::string diagram = layers::layersDiagram(targets);
    if (argc > 2) return writeInto(argv[2], diagram);
    std::fputs(diagram.c_str(), stdout);
    return 0;
}
