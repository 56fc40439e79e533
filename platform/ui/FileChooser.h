#pragma once
// The desktop's dialog for choosing files or folders to open (the native one
// where the desktop has it).
//
// Guarantees:
// - Main thread only. run() returns at once; DONE is called once on the main
//   loop with the chosen paths (absolute, local), or none when the user
//   cancelled or the chooser went first.
// - One run at a time: run() while one is open answers false and calls nothing.
// - The chooser may be dropped inside DONE; dropping it while open closes the
//   dialog and DONE is not called.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace platform::ui {

enum class FileChooserMode { Files, Folders };

struct FileChooserOptions {
    FileChooserMode mode = FileChooserMode::Files;
    std::string title;
    bool allowsMultiple = false;
    // Glob patterns of the names shown ("*.mp3"); none shows every file.
    std::vector<std::string> patterns;
    // The name the chooser gives the patterns' filter ("Audio files").
    std::string patternsName;
    // The folder the chooser opens in; empty (or a folder that is not there):
    // the chooser's own choice.
    std::string folder;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    using Done = std::function<void(std::vector<std::string> paths)>;
    // PARENT (null for none) is the window the dialog belongs to.
    virtual bool run(const FileChooserOptions& options, Window* parent, Done done) = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace platform::ui
