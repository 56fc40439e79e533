/*
 * Begins a platform sheet over a window and passes its return code to the presenter's completion.
 * A list shared by the presenters remembers the begun sheets, so that the static functions can
 * find a sheet from its window alone and end it. The code then travels from the platform sheet
 * through the function given to begin() into closeSheetWithReturnCode().
 */
#include "desktop/Utils/Views/KXSheetPresenter.h"

#include <algorithm>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/base/MainThreadChecker.h"

namespace {
// The window sheets begun by presenters and not yet ended (main thread only).
std::vector<std::weak_ptr<platform::ui::WindowSheet>>& showingSheets() {
    static std::vector<std::weak_ptr<platform::ui::WindowSheet>> sheets;
    return sheets;
}

std::shared_ptr<platform::ui::WindowSheet> showingSheetOf(const platform::ui::Window& window) {
    auto& sheets = showingSheets();
    // Ended and destroyed sheets are swept out at each lookup, because nothing else removes them
    // from the list.
    std::erase_if(sheets, [](const auto& weak) {
        const auto sheet = weak.lock();
        return !sheet || !sheet->isShowing();
    });
    for (const auto& weak : sheets)
        if (auto sheet = weak.lock(); sheet && sheet->sheetWindow().get() == &window) return sheet;
    return nullptr;
}
}  // namespace

std::shared_ptr<KXSheetPresenter> KXSheetPresenter::presenterWithSheet(std::shared_ptr<platform::ui::Window> sheet,
                                                                       Completion completion) {
    VELMORA_ASSERT_MAIN_THREAD("KXSheetPresenter");
    return std::shared_ptr<KXSheetPresenter>(new KXSheetPresenter(std::move(sheet), std::move(completion)));
}

bool KXSheetPresenter::showForWindow(platform::ui::Window* window) {
    VELMORA_ASSERT_MAIN_THREAD("KXSheetPresenter");
    if (!window || !sheet_ || shown_) return false;
    auto sheet = platform::ui::Backend::current().createWindowSheet(*window, sheet_);
    // The platform sheet holds this presenter, through its completion, until it has ended.
    const bool begun = sheet->begin([self = shared_from_this()](int code) { self->closeSheetWithReturnCode(code); });
    // A refusal leaves shown_ false, so the presenter can be tried again; after a success it stays
    // true, even once the sheet has ended.
    if (!begun) return false;
    shown_ = true;
    // The list holds the sheet weakly, so being listed does not keep it alive.
    showingSheets().push_back(sheet);
    return true;
}

void KXSheetPresenter::closeSheetWithReturnCode(long code) {
    VELMORA_ASSERT_MAIN_THREAD("KXSheetPresenter");
    if (completion_) completion_(code);
}

void KXSheetPresenter::endThisSheet(platform::ui::Window& window) {
    VELMORA_ASSERT_MAIN_THREAD("KXSheetPresenter");
    endThisSheetWithReturnCode(window, kModalResponseStop);
}

void KXSheetPresenter::endThisSheetWithReturnCode(platform::ui::Window& window, long code) {
    VELMORA_ASSERT_MAIN_THREAD("KXSheetPresenter");
    if (const auto sheet = showingSheetOf(window)) sheet->end(static_cast<int>(code));
}

bool KXSheetPresenter::isSheet(const platform::ui::Window& window) {
    VELMORA_ASSERT_MAIN_THREAD("KXSheetPresenter");
    return showingSheetOf(window) != nullptr;
}
