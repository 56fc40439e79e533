#pragma once
// The home folders of the other accounts of this computer: where a library
// XML's track locations must not lead. A library file is the other
// program's export; a location in another person's home folder is not this
// user's music, even when the file happens to be readable, and is left out.
//
// Guarantees:
// - ofThisComputer() reads the password database once: an account's home
//   counts when it is a folder that the account itself owns, is not "/",
//   and is neither the current user's home nor a folder above it. So system
//   accounts whose home is "/nonexistent" or a shared folder do not count.
// - folderHolding() resolves "." and ".." segments and repeated slashes in
//   the text of the path before it compares (nothing is looked up on disk,
//   so it answers the same for a file that is not there today).
// - Nothing throws but std::bad_alloc. Any thread.

#include <string>
#include <vector>

namespace Music {

class OtherUsersFolders {
public:
    OtherUsersFolders() = default;
    explicit OtherUsersFolders(std::vector<std::string> folders);
    static OtherUsersFolders ofThisComputer();

    // The other account's folder that holds the absolute PATH, or "".
    std::string folderHolding(const std::string& path) const;
    const std::vector<std::string>& folders() const { return folders_; }

    // PATH with "." and ".." segments and repeated slashes resolved by text.
    static std::string normalized(const std::string& path);

private:
    std::vector<std::string> folders_;
};

}  // namespace Music
