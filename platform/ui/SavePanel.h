#pragma once
// A save panel: the person chooses where a file is to be written.
//
// Guarantees:
// - Main thread only. begin() shows the panel and returns at once; the
//   completion runs once, on the main loop, never inside begin(): with the
//   chosen path, or with nothing when the person cancelled or closed it.
// - Dropping a panel that shows closes it; its completion is then never
//   called (so an owner may let it capture the owner itself).
// - The chosen path is absolute and ends in one of the allowed extensions
//   (added when the person typed none); the panel asks before it lets the
//   person choose an existing file. Nothing is written by the panel.
// - A panel shows once; begin() on a panel that has begun answers false and
//   never calls its completion.
// - The panel holds no owner of its own: keep it while it shows. It may be
//   dropped inside its own completion.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Window;

struct SavePanelOptions {
    std::string title;
    std::string directory;                       // the folder shown first ("" for the toolkit's choice)
    std::string defaultName;                     // the name offered ("" for none)
    std::vector<std::string> allowedExtensions;  // without dot, e.g. "zip"; none: any name
};

class SavePanel {
public:
    using Completion = std::function<void(std::optional<std::string> path)>;

    virtual ~SavePanel() = default;
    // Shows the panel, modal to PARENT when given (a window of the same back end).
    virtual bool begin(Window* parent, Completion completion) = 0;
    virtual bool isShowing() const = 0;
    virtual const SavePanelOptions& options() const = 0;
};

// A panel's completion as each back end keeps it: answered at most once, on
// a later pass of the main loop, and never once its holder is gone (the
// completion may drop the panel that holds it).
class SavePanelAnswer {
public:
    // Holds COMPLETION for the panel's one answer.
    void hold(SavePanel::Completion completion);
    // Hands PATH to the held completion on a later pass; nothing when none is held.
    void answer(std::optional<std::string> path);

private:
    std::shared_ptr<SavePanel::Completion> completion_;
    bool answered_ = false;
};

// PATH with ".EXTENSION" of the first allowed extension added when it ends in none of them.
std::string savePathWithExtension(const std::string& path, const std::vector<std::string>& allowedExtensions);

}  // namespace platform::ui
