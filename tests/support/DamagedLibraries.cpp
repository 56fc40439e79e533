/*
 * Builds pairs of iTunes-style library files: one damaged in a single way, and one showing what a
 * reader should still get from it. Both start from the same small undamaged Model, which keeps a
 * line of XML for each track and playlist item. One function of a case applies the damage and
 * another takes away what that damage costs. Markers then locate the damaged lines in the finished
 * text, so a test can check with namesLine() that the reader's notes point to them.
 */
#include "tests/support/DamagedLibraries.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "tests/support/TestEnvironment.h"

namespace testsupport {
namespace {

// Twenty nines, more than the largest unsigned 64-bit value, 18446744073709551615, so it fits
// neither a signed nor an unsigned 64-bit integer.
constexpr const char* kBeyond64Bits = "99999999999999999999";

std::string trackIdOf(const std::string& value) { return "<key>Track ID</key>" + value; }
std::string integer(const std::string& text) { return "<integer>" + text + "</integer>"; }

// One track's record on one line: its key, then its dictionary, whose Track
// ID is IDPART.
std::string trackLine(const std::string& key, const std::string& idPart, const std::string& location) {
    // Name and Persistent ID come from KEY, so two records with the same key differ only in what
    // the caller passes: the ID part and the location.
    return "<key>" + key + "</key><dict>" + idPart + "<key>Name</key><string>Song " + key +
           "</string><key>Total Time</key><integer>61000</integer><key>Persistent ID</key><string>P" + key +
           "</string><key>Track Type</key><string>File</string><key>Location</key><string>" + location +
           "</string></dict>";
}

std::string itemLine(const std::string& idPart) { return "<dict>" + idPart + "</dict>"; }

struct Playlist {
    std::string name;
    std::vector<std::string> items;  // one line each
};

// A library as lines: each track and each playlist item on a line of its own.
struct Model {
    // No entry may contain a newline, or the line numbers would no longer match the records.
    std::vector<std::string> tracks;
    std::vector<Playlist> playlists;

    std::string bytes() const {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "<key>Library Persistent ID</key><string>L</string>\n<key>Tracks</key>\n<dict>\n";
        for (const std::string& track : tracks) xml += track + "\n";
        xml += "</dict>\n<key>Playlists</key>\n<array>\n";
        for (const Playlist& playlist : playlists) {
            xml += "<dict><key>Name</key><string>" + playlist.name +
                   "</string><key>Playlist Persistent ID</key><string>ID-" + playlist.name +
                   "</string><key>Playlist Items</key><array>\n";
            for (const std::string& item : playlist.items) xml += item + "\n";
            xml += "</array></dict>\n";
        }
        return xml + "</array>\n</dict>\n</plist>\n";
    }

    // The line of TRACK (1 for the first track).
    std::string& track(int number) { return tracks.at(static_cast<std::size_t>(number - 1)); }
    // The items of the playlist NAME.
    std::vector<std::string>& items(const std::string& name) {
        // NAME must be a playlist of this model, since the result of the search is used directly.
        return std::find_if(playlists.begin(), playlists.end(), [&](const Playlist& p) { return p.name == name; })
            ->items;
    }
    // Without track KEY and the items that name it.
    void withoutTrack(const std::string& key) {
        // The closing tag is part of the match, so key 1 doesn't also take a track with key 10.
        std::erase_if(tracks, [&](const std::string& line) { return line.starts_with("<key>" + key + "</key>"); });
        // Items are compared as whole lines in their undamaged form, so this works on a model
        // whose items are still intact.
        for (Playlist& playlist : playlists) std::erase(playlist.items, itemLine(trackIdOf(integer(key))));
    }
    // Without the item of playlist NAME that names track KEY.
    void withoutItem(const std::string& name, const std::string& key) {
        std::erase(items(name), itemLine(trackIdOf(integer(key))));
    }
};

// Four tracks and two playlists that overlap: track 3 is only in Alpha, track 4 only in Beta, and
// Beta's order 2, 4, 1 differs from the track order, so a lost or reordered item shows.
Model undamaged(const std::string& folder) {
    Model model;
    for (int id = 1; id <= 4; ++id) {
        const std::string key = std::to_string(id);
        model.tracks.push_back(trackLine(key, trackIdOf(integer(key)), "file://" + folder + "/" + key + ".mp3"));
    }
    auto items = [](std::initializer_list<int> ids) {
        std::vector<std::string> lines;
        for (const int id : ids) lines.push_back(itemLine(trackIdOf(integer(std::to_string(id)))));
        return lines;
    };
    model.playlists = {{"Alpha", items({1, 2, 3})}, {"Beta", items({2, 4, 1})}};
    return model;
}

// TEXT with its first FROM replaced by TO.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // FROM must occur in TEXT: if find() returns npos, replace() throws, so a damage that no
    // longer fits the record's text can't pass unnoticed.
    return text.replace(text.find(from), from.size(), to);
}

// The line of BYTES holding the first MARKER.
long lineOf(const std::string& bytes, const std::string& marker) {
    const auto at = bytes.find(marker);
    if (at == std::string::npos) return -1;
    return 1 + static_cast<long>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n'));
}

}  // namespace

std::string undamagedLibrary(const std::string& folder) { return undamaged(folder).bytes(); }

std::vector<DamagedLibrary> damagedLibraries(const std::string& folder, const std::string& audio) {
    // Every location in the undamaged library gets a real file, and so does the copy that the case
    // of two tracks with one Track ID points to.
    for (const char* name : {"1", "2", "3", "4", "2-copy"}) writeFile(folder + "/" + name + ".mp3", audio);
    const std::string beyond = kBeyond64Bits;
    // An empty cost means the reader should still get the whole undamaged library, and an empty
    // marker list means the case expects no line to be named.
    const struct {
        std::string name;
        std::function<void(Model&)> damage;
        std::function<void(Model&)> cost;  // what the damage costs, taken from the undamaged library
        std::vector<std::string> markers;  // the damaged lines the notes name, by text they alone hold
    } cases[] = {
        // A track is stored under its key: its own Track ID, beyond 64 bits
        // or no number, is a value left out.
        {"a track's Track ID beyond 64 bits",
         [&](Model& m) { m.track(3) = replaced(m.track(3), integer("3"), integer(beyond)); },
         [](Model&) {},
         {"<key>3</key>"}},
        {"a track keyed and named by a Track ID beyond 64 bits",
         [&](Model& m) {
             // The Track ID is replaced first, then the key at the start of the line. Both and the
             // item in Alpha still agree with each other, yet the number can't be held, so the
             // cost is the track together with its item.
             m.track(3) =
                 replaced(replaced(m.track(3), integer("3"), integer(beyond)), "<key>3<", "<key>" + beyond + "<");
             m.items("Alpha")[2] = itemLine(trackIdOf(integer(beyond)));
         },
         [](Model& m) { m.withoutTrack("3"); },
         {"<key>" + beyond + "</key>", beyond + "</integer></dict>"}},
        {"a playlist item's Track ID beyond 64 bits",
         [&](Model& m) { m.items("Beta")[1] = itemLine(trackIdOf(integer(beyond))); },
         [](Model& m) { m.withoutItem("Beta", "4"); },
         {beyond}},
        {"a track's Track ID that is no number",
         [](Model& m) { m.track(4) = replaced(m.track(4), integer("4"), integer("four")); },
         [](Model&) {},
         {integer("four")}},
        {"a playlist item's Track ID that is no number",
         [](Model& m) { m.items("Beta")[2] = itemLine(trackIdOf(integer("1st"))); },
         [](Model& m) { m.withoutItem("Beta", "1"); },
         {integer("1st")}},
        {"a playlist item's Track ID that is negative",
         [](Model& m) { m.items("Alpha")[1] = itemLine(trackIdOf(integer("-2"))); },
         [](Model& m) { m.withoutItem("Alpha", "2"); },
         {integer("-2")}},
        {"a playlist item's Track ID of nested garbage",
         [](Model& m) {
             // Well-formed XML with a dictionary where the integer belongs, nested so that a
             // reader has to skip the whole value to find the item's end. It stays on one line to
             // keep the numbering.
             m.items("Alpha")[0] =
                 itemLine(trackIdOf("<dict><key>x</key><array><integer>1e999</integer><real>x</real><date>never</date>"
                                    "<array><data>!!</data></array></array></dict>"));
         },
         [](Model& m) { m.withoutItem("Alpha", "1"); },
         {"1e999"}},
        {"a track without a Track ID of its own",
         [](Model& m) { m.track(1) = replaced(m.track(1), trackIdOf(integer("1")), ""); },
         [](Model&) {},
         {}},
        {"a track that is no dictionary",
         [](Model& m) { m.track(4) = "<key>4</key><string>no track</string>"; },
         [](Model& m) { m.withoutTrack("4"); },
         {"no track"}},
        {"a playlist item without a Track ID",
         [](Model& m) { m.items("Beta")[0] = itemLine("<key>Track Index</key>" + integer("2")); },
         [](Model& m) { m.withoutItem("Beta", "2"); },
         {"Track Index"}},
        {"a playlist item that is no dictionary",
         [](Model& m) { m.items("Beta")[2] = "<string>not an item</string>"; },
         [](Model& m) { m.withoutItem("Beta", "1"); },
         {"not an item"}},
        {"a playlist item naming no track",
         [](Model& m) { m.items("Alpha").push_back(itemLine(trackIdOf(integer("77")))); },
         [](Model&) {},
         {integer("77")}},
        {"two tracks with one Track ID",
         [&](Model& m) {
             // A second record under key 2 that differs only in its location. The expected library
             // is the undamaged one, so the first record, with /2.mp3, has to stand. The extra
             // line moves everything after the tracks down by one.
             m.tracks.push_back(trackLine("2", trackIdOf(integer("2")), "file://" + folder + "/2-copy.mp3"));
         },
         [](Model&) {},
         {"/2.mp3<", "/2-copy.mp3<"}},
        {"a value no one keeps beyond 64 bits",
         [](Model& m) {
             // 18446744073709551616 is 2 to the power of 64, just one too large for an unsigned
             // 64-bit integer. The first "</dict>" closes the track's record, so the new pair
             // becomes its last entry.
             m.track(2) =
                 replaced(m.track(2), "</dict>", "<key>Play Count</key><integer>18446744073709551616</integer></dict>");
         },
         [](Model&) {},
         {"Play Count"}},
        {"a kept value beyond 64 bits",
         [&](Model& m) { m.track(1) = replaced(m.track(1), integer("61000"), integer(beyond)); },
         [](Model& m) { m.track(1) = replaced(m.track(1), "<key>Total Time</key>" + integer("61000"), ""); },
         {"<key>1</key>"}},
        {"a location with a drive letter and localhost",
         [&](Model& m) { m.track(3) = replaced(m.track(3), "file://", "file://localhost/C:"); },
         [](Model&) {},
         {}},
        {"a location with a drive letter",
         [&](Model& m) { m.track(3) = replaced(m.track(3), "file://", "file:///d:"); },
         [](Model&) {},
         {}},
    };
    std::vector<DamagedLibrary> libraries;
    for (const auto& c : cases) {
        // Damage and cost each get a fresh model, so neither sees the other's changes or those of
        // an earlier case.
        Model damaged = undamaged(folder);
        c.damage(damaged);
        Model expected = undamaged(folder);
        c.cost(expected);
        DamagedLibrary library{c.name, damaged.bytes(), expected.bytes(), {}};
        for (const std::string& marker : c.markers) library.lines.push_back(lineOf(library.damaged, marker));
        libraries.push_back(std::move(library));
    }
    return libraries;
}

bool namesLine(const std::vector<std::string>& notes, long line) {
    const std::string word = "line " + std::to_string(line);
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& note) {
        for (auto at = note.find(word); at != std::string::npos; at = note.find(word, at + 1)) {
            const std::size_t end = at + word.size();
            // The test for the end of the note comes first, so note[end] is read only where a
            // character follows.
            if (end == note.size() || note[end] < '0' || note[end] > '9') return true;
        }
        return false;
    });
}

}  // namespace testsupport
