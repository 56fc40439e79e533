/*
 * Builds the table of layer rules from small predicates over units and checks a target list
 * against it. The builders (under, at, named and the combinators) each return a closure; makeRules
 * puts them together into rows, adds one row for each step of the music code but the top one, and
 * layerRules keeps the result for the life of the program. linkViolations turns each target into a
 * unit, and where a rule applies it tests everything that target reaches through its links, so an
 * indirect link breaks a rule as much as a direct one.
 */
#include "LayerRules.h"

#include <fstream>
#include <sstream>

namespace layers {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Searching back from position 0 can match only at the start. An empty prefix matches every text,
// which under({""}, ...) in the first rule relies on.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The folder a unit lies in: a target's own, a file's parent, ending in "/".
std::string folderOf(const Unit& unit) {
    if (!unit.file) return unit.path;
    const auto slash = unit.path.rfind('/');
    return slash == std::string::npos ? std::string() : unit.path.substr(0, slash + 1);
}

// A unit of ours whose folder lies under one of FOLDERS (and under none of EXCEPT).
Predicate under(std::vector<std::string> folders, std::vector<std::string> except = {}) {
    // Captured by value, as the closure outlives this call. Folders are plain text prefixes, so
    // each needs its closing "/": without it "tools" would also take in "toolset/".
    return [folders, except](const Unit& unit) {
        // An outside library has no path and so is never under a folder, not even under ""; a rule
        // can catch one only by its name.
        if (unit.path.empty()) return false;
        for (const auto& folder : except)
            if (startsWith(unit.path, folder)) return false;
        for (const auto& folder : folders)
            if (startsWith(unit.path, folder)) return true;
        return false;
    };
}

// A unit right in FOLDER, not in one below it.
Predicate at(std::string folder) {
    return [folder](const Unit& unit) { return !unit.path.empty() && folderOf(unit) == folder; };
}

Predicate named(std::set<std::string> names) {
    return [names](const Unit& unit) { return names.count(unit.owner) != 0; };
}

Predicate either(Predicate a, Predicate b) {
    return [a, b](const Unit& unit) { return a(unit) || b(unit); };
}

Predicate but(Predicate a, Predicate b) {
    return [a, b](const Unit& unit) { return a(unit) && !b(unit); };
}

Predicate both(Predicate a, Predicate b) {
    return [a, b](const Unit& unit) { return a(unit) && b(unit); };
}

Predicate aLibrary() {
    return [](const Unit& unit) { return unit.kind == "STATIC_LIBRARY" || unit.kind == "SHARED_LIBRARY"; };
}

// Written from the source root and ending in "/", since under() compares prefixes and at() whole
// folders. kServiceControl lies inside kServiceLink, so a rule on the service link binds service
// control as well.
const std::string kShell = "desktop/VelmoraClient/VelmoraClient/";
const std::string kTray = "desktop/VelmoraClient/VelmoraMenubar/";
const std::string kShared = "desktop/VelmoraClient/ClientMenubarShared/";
const std::string kServiceLink = "desktop/VelmoraClient/Sources/";
const std::string kServiceControl = "desktop/VelmoraClient/Sources/DaemonControl/";
const std::string kMusic = "desktop/Music/Sources/";
const std::set<std::string> kWebEngineAndDecoders = {"PkgConfig::WEBKIT", "PkgConfig::WEBKIT_EXTENSION",
                                                     "PkgConfig::FFMPEG", "velmora_platform_gtk_web"};

// The file part of the platform (velmora_platform_file: errors, results, the
// atomic file writer, file locks; no GLib), the only part the core may use.
// Its headers share platform/base/ with the rest of that folder, so they are named.
Predicate platformFilePart() {
    static const std::set<std::string> headers = {"platform/base/Error.h", "platform/base/Expected.h",
                                                  "platform/base/AtomicFile.h", "platform/base/FileLock.h"};
    return [](const Unit& unit) {
        // A file is judged by its path alone, so any other file of velmora_platform_file does not
        // match; a target is judged by its name.
        return unit.file ? headers.count(unit.path) != 0 : unit.owner == "velmora_platform_file";
    };
}

// The two parts of the core the platform builds on: its log front end (with
// the scrubber under it) and its property-list formats, with what the formats
// link beneath them; of their files, only their own.
Predicate logAndFormats() {
    static const std::set<std::string> parts = {"velmora_log", "velmora_scrubber", "velmora_formats"};
    static const std::set<std::string> beneath = {"velmora_util", "velmora_blowcryptor"};
    // The targets in BENEATH pass because following the links of the formats arrives at them. A
    // file they own does not pass, so including one directly still counts against platform/.
    return [](const Unit& unit) { return parts.count(unit.owner) || (!unit.file && beneath.count(unit.owner)); };
}

// What shows or draws: the widgets (all of desktop/Utils/ but its base), the
// GTK, headless and font parts of the platform, and the GUI libraries.
Predicate aWindowOrDrawing() {
    return either(but(under({"desktop/Utils/"}), named({"velmora_widgets_base"})),
                  either(under({"platform/gtk/", "platform/headless/", "platform/fonts/"}),
                         named({"PkgConfig::GTK3", "PkgConfig::WEBKIT", "PkgConfig::WEBKIT_EXTENSION",
                                "PkgConfig::CAIRO", "PkgConfig::FONTCONFIG", "PkgConfig::AYATANA"})));
}

// The libraries of the music window's folder below its screens.
Predicate musicViews() { return named({"velmora_music_views", "velmora_music_analytics"}); }

// The sync service's link and messages: the service link, service control,
// the client's shared part over them, the message builders and protobuf.
Predicate serviceLinkOrMessages() {
    return either(under({kServiceLink}), named({"velmora_client_menubar_shared", "velmora_clientmessages",
                                                "velmora_messages", "protobuf::libprotobuf-lite"}));
}

// The music code's own order, bottom to top; each step reaches nothing above it.
std::vector<std::pair<std::string, Predicate>> musicSteps() {
    // Order matters: makeRules forbids each entry all the later ones, so a new step goes in at its
    // height. The first uses at(kMusic), as under() would also take in the folders of the higher
    // steps. UI/ is split by owner: what musicViews() names forms one step and the rest of the
    // folder the next, so nothing there falls in both.
    return {
        {"the music audio chain, services, WebDAV and web API transport",
         either(at(kMusic), under({kMusic + "Services/", kMusic + "WebDAV/", kMusic + "Site/"}))},
        {"the music library (playlists, their managers, wrappers, artwork)",
         under({kMusic + "Library/", kMusic + "Managers/", kMusic + "Wrappers/", kMusic + "Artwork/"})},
        {"the music settings and sign-in", under({kMusic + "Settings/", kMusic + "Login/"})},
        {"the music context", under({kMusic + "Context/"})},
        {"the music view models", under({kMusic + "Model/"})},
        {"the music views and their usage events", both(under({kMusic + "UI/"}), musicViews())},
        {"the music screens", but(under({kMusic + "UI/"}), musicViews())},
    };
}

std::vector<LayerRule> makeRules() {
    // Where the forbidden folder holds the bound one, the exception list leaves out the bound
    // folder itself: tools/common/ may not reach tools/ except for tools/common/, or links between
    // its own parts would break the rule.
    std::vector<LayerRule> rules = {
        {"anything but the client program (only it builds on the client shell)", under({""}, {kShell}),
         under({kShell})},
        {"the portable core (no GLib, no desktop)", under({"common/"}),
         either(under({"desktop/"}), named({"PkgConfig::GLIB", "PkgConfig::GTK3", "PkgConfig::WEBKIT",
                                            "PkgConfig::CAIRO", "PkgConfig::AYATANA"}))},
        {"the portable core (of the platform, only its file part)", under({"common/"}),
         but(under({"platform/"}), platformFilePart())},
        {"platform/ (nothing of the desktop layer)", under({"platform/"}), under({"desktop/"})},
        {"platform/ (of the portable core only the log front end and the property-list formats)", under({"platform/"}),
         but(under({"common/"}), logAndFormats())},
        {"service control (nothing above it)", under({kServiceControl}),
         under({"desktop/VelmoraClient/"}, {kServiceControl})},
        {"the service link (nothing of the shell or the shared part)", under({kServiceLink}),
         under({"desktop/VelmoraClient/"}, {kServiceLink})},
        {"the menu-bar program and what it shares with the client (no web engine, no decoder, no music)",
         under({kTray, kShared}), either(named(kWebEngineAndDecoders), under({"desktop/Music/"}))},
        {"the web API's transport and sign-in and the per-user store (they log through the front end)",
         named({"velmora_site_transport", "velmora_site_auth", "velmora_userstore"}), under({kServiceLink})},
        {"the music code (nothing of the client shell or the menu-bar program)",
         under({"desktop/Music/", "common/ClientCommon/Music/"}), under({kShell, kTray})},
        {"the widgets (below the music code)", under({"desktop/Utils/"}),
         under({"desktop/Music/", "common/ClientCommon/Music/"})},
        {"the widgets' base (nothing that shows: no platform/ui, no GUI library)", named({"velmora_widgets_base"}),
         either(under({"platform/ui/"}), aWindowOrDrawing())},
        {"the music code below its screens (no widgets, no GUI library)",
         either(under({"common/ClientCommon/Music/"}), but(under({kMusic}), under({kMusic + "UI/"}))),
         aWindowOrDrawing()},
        {"the logging front end and its scrubber (no protobuf, no message builders)",
         named({"velmora_log", "velmora_scrubber"}),
         named({"protobuf::libprotobuf-lite", "velmora_messages", "velmora_clientmessages"})},
        {"the privileged tool (service control alone, no windowing or network)", named({"VelmoraDaemonHelper"}),
         either(under({"desktop/VelmoraClient/"}, {kServiceControl}),
                named({"PkgConfig::GTK3", "PkgConfig::WEBKIT", "PkgConfig::AYATANA", "CURL::libcurl"}))},
        {"the product (nothing of the tools)", under({"platform/", "common/", "desktop/"}), under({"tools/"})},
        {"the tools' shared part (no single tool)", under({"tools/common/"}), under({"tools/"}, {"tools/common/"})},
        {"the tools (command-line programs: no widgets, no GUI library)", under({"tools/"}), aWindowOrDrawing()},
        {"the tools but the stand-in service (no service link, service control or protobuf)",
         under({"tools/"}, {"tools/velmorad/"}), serviceLinkOrMessages()},
        {"the tools' libraries (no window, no client)", both(under({"tools/"}), aLibrary()),
         either(under({"platform/ui/", "platform/gtk/", "desktop/Utils/", "desktop/VelmoraClient/", kMusic + "UI/"}),
                named({"PkgConfig::GTK3", "PkgConfig::WEBKIT", "PkgConfig::CAIRO", "PkgConfig::AYATANA"}))},
    };
    const auto steps = musicSteps();
    // The top step has nothing above it and gets no row.
    for (size_t step = 0; step + 1 < steps.size(); ++step) {
        // Grows into one predicate over all higher steps: for the third of the seven it starts as
        // the fourth and takes in the fifth to the seventh. either() holds copies, so the rows
        // stay valid once STEPS is gone.
        Predicate above = steps[step + 1].second;
        for (size_t higher = step + 2; higher < steps.size(); ++higher) above = either(above, steps[higher].second);
        rules.push_back({steps[step].first + " (nothing of the music code above it)", steps[step].second, above});
    }
    return rules;
}

}  // namespace

// A file that cannot be opened gives an empty map and no error. Of two lines with the same name
// the later one wins.
Targets readTargets(const std::string& path) {
    Targets targets;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The columns are not read with split(), which drops empty parts: an empty column would
        // then shift the ones after it.
        std::vector<std::string> fields;
        std::istringstream columns(line);
        std::string field;
        while (std::getline(columns, field, '\t')) fields.push_back(field);
        // Four columns are enough for a target without links. An empty fifth column comes out the
        // same, since getline yields no field after a closing tab.
        if (fields.size() < 4) continue;
        targets[fields[1]] = {fields[0], fields[2], fields[3],
                              fields.size() > 4 ? split(fields[4], ',') : std::vector<std::string>{}};
    }
    return targets;
}

// Walks the links depth first with a stack of its own. With a linking b and b linking
// PkgConfig::GTK3, the result for a is b and PkgConfig::GTK3. NAME itself is in it only when a
// cycle leads back to it.
std::set<std::string> reached(const Targets& targets, const std::string& name) {
    std::set<std::string> seen;
    std::vector<std::string> pending{name};
    while (!pending.empty()) {
        const auto found = targets.find(pending.back());
        pending.pop_back();
        if (found == targets.end()) continue;
        // Only links not seen before are queued, which ends the walk on a cycle. An outside
        // library is recorded here too, then goes no further because it has no entry of its own.
        for (const auto& link : found->second.links)
            if (seen.insert(link).second) pending.push_back(link);
    }
    return seen;
}

Unit targetUnit(const Targets& targets, const std::string& name) {
    const auto found = targets.find(name);
    if (found == targets.end()) return {name, "", "", false};
    return {name, found->second.folder, found->second.kind, false};
}

const std::vector<LayerRule>& layerRules() {
    // Built once, on the first call. That call must come after this file's string constants are
    // initialized, so not from another file's static initializer.
    static const std::vector<LayerRule> rules = makeRules();
    return rules;
}

// The maps and sets are sorted, so the same list gives the same messages in the same order. If a
// links b and b links a forbidden c, both a and b are reported when the rule applies to both.
std::vector<std::string> linkViolations(const Targets& targets) {
    std::vector<std::string> violations;
    for (const auto& rule : layerRules())
        for (const auto& [name, target] : targets) {
            if (!rule.applies(targetUnit(targets, name))) continue;
            for (const auto& reach : reached(targets, name))
                if (rule.forbidden(targetUnit(targets, reach)))
                    violations.push_back(rule.who + ": " + name + " reaches " + reach);
        }
    return violations;
}

}  // namespace layers
