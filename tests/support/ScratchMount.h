#pragma once
// A small file system of a test's own: a tmpfs of a given size mounted on a
// folder of the sandbox, to make a folder that fills up after a few bytes or
// that nobody, root included, can write to.
//
// Only a test run as root, where mounting is allowed, or one in a mount
// namespace of its own (tests/support/mountns) can have one; make() then
// tells why not, so the test can skip with that reason. The mount is taken
// away when the object goes (lazily, should a file still be open).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

class ScratchMount {
public:
    // A tmpfs of BYTES bytes (mode 0700) mounted on the existing folder
    // FOLDER; null with WHY_NOT set when it cannot be made.
    static std::unique_ptr<ScratchMount> make(const std::string& folder, size_t bytes, std::string& whyNot);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    const std::string& folder() const { return folder_; }
    // Makes the mount read-only (for everyone, root included).
    bool makeReadOnly();
    // Fills the file system with one file, FILE, until only about SPARE
    // bytes are left; false when it could not be made.
    bool fill(const std::string& file, size_t spare = 0);

private:
    explicit ScratchMount(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

}  // namespace testsupport
