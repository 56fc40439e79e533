#pragma once
// A file chooser without a screen: the options of the open run are plain
// state, and a test picks paths or cancels as the user would. Gives the
// guarantees of FileChooser (see platform/ui/FileChooser.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/FileChooser.h"

namespace platform::ui::headless {

class HeadlessFileChooser : public FileChooser, public std::enable_shared_from_this<HeadlessFileChooser> {
public:
    bool run(const FileChooserOptions& options, Window* parent, Done done) override;
    bool isOpen() const override { return done_ != nullptr; }

    // The options of the open run (none when closed).
    std::optional<FileChooserOptions> openOptions() const { return options_; }
    // The user's side: false when closed, or when PATHS do not fit the run
    // (more than one without allowsMultiple, a relative path, none at all).
    bool pick(std::vector<std::string> paths);
    bool cancel();

private:
    void finish(std::vector<std::string> paths);

    std::optional<FileChooserOptions> options_;
    Done done_;
};

}  // namespace platform::ui::headless
