// The music settings as the client reads them from its user-defaults
// property list, and the playlist selection made from them. The input is a
// folder and a playlist id to set, then the file. Properties: the folders
// read hold each folder once; start-up writes at most the two keys it needs,
// and only when they could not be read, so every other value of the file
// reads as before; the selection holds no empty id; a file that is no
// readable property list is set aside whole and the settings write a fresh
// one; folders and selection that the settings say they wrote read back
// through a fresh read of the file (for folders and ids of text the
// defaults can keep).

#include <fstream>
#include <iterator>
#include <set>

#include "common/ClientCommon/Util/UTF8.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"
#include "fuzz/DefaultsValues.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/UserDefaults.h"

namespace {

bool isStorable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return KX::isValidUTF8(text) && platform::UserDefaults::isStorableText(text);
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool eachOnce(const KXMusicSettings::StringArray& items) {
    return std::set<std::string>(items.begin(), items.end()).size() == items.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clearScratch();
    fuzz::FuzzInput input(data, size);
    const std::string folder = input.piece(64);
    const std::string playlist = input.piece(64);
    // The defaults keep only text XML can carry (see UserDefaults.h).
    if (!isStorable(folder) || !isStorable(playlist)) return 0;
    const std::string path = fuzz::scratchFolder() + "/com.korvex.rudozed.plist";
    const std::string file = input.rest();
    fuzz::writeFile(path, file);

    auto defaults = platform::UserDefaults::ownFileAtPath(path);
    if (!defaults) return 0;
    if (const std::string aside = defaults->setAsidePath(); !aside.empty())
        fuzz::fuzzCheck(contentOf(aside) == file, "the damaged file was not set aside whole");
    auto before = fuzz::seenValues(*defaults);
    auto settings = KXMusicSettings::create(defaults);
    fuzz::fuzzCheck(settings != nullptr, "no settings from readable defaults");
    fuzz::fuzzCheck(eachOnce(settings->musicFolders()), "a folder read twice");
    settings->waitForPendingWrites();

    auto after = fuzz::seenValues(*platform::UserDefaults::ownFileAtPath(path));
    for (const char* needed : {KXMusicSettings::kMusicFolders, KXMusicSettings::kSearchITunes}) {
        const bool readable = std::string(needed) == KXMusicSettings::kMusicFolders ? before[needed].texts.has_value()
                                                                                    : before[needed].flag.has_value();
        if (!readable) before.erase(needed), after.erase(needed);
    }
    // A key no typed reader reads may go.
    std::erase_if(before, [](const auto& entry) { return entry.second == fuzz::Seen{}; });
    std::erase_if(after, [](const auto& entry) { return entry.second == fuzz::Seen{}; });
    fuzz::fuzzCheck(after == before, "start-up changed a value it did not need");

    const auto selection = KXPlaylistsSelection::initWithSettings(settings);
    fuzz::fuzzCheck(!selection->selectedPlaylists().count(""), "an empty playlist id selected");
    settings->setMusicFolders({folder, folder, "/music"});
    selection->selectPlaylist(playlist, KXPlaylistSelectionTriggerUser);
    // The client's own file is replaced whatever it held; what the settings
    // say they wrote is read back.
    fuzz::fuzzCheck(settings->waitForWrites().hasValue(), "the settings could not write over their own file");
    auto fresh = KXMusicSettings::create(platform::UserDefaults::ownFileAtPath(path));
    fuzz::fuzzCheck(
        fresh && fresh->musicFolders() == (folder == "/music" ? KXMusicSettings::StringArray{folder}
                                                              : KXMusicSettings::StringArray{folder, "/music"}),
        "the folders set do not read back");
    const auto selected = KXPlaylistsSelection::initWithSettings(fresh)->selectedPlaylists();
    fuzz::fuzzCheck(selected == selection->selectedPlaylists(), "the selection does not read back");
    fresh->waitForPendingWrites();
    platform::EventLoop::main().drain();
    return 0;
}
