#pragma once
// Layout helpers of the music pages whose views have fixed frames. Main
// thread only.

#include <memory>
#include <optional>
#include <string>

#include "desktop/Utils/Views/KXViewDescription.h"

class KXBaseView;
class KXTextField;

class KXMusicPageLayout {
public:
    // FIELD made as wide as its text (at most WIDTH) and centred across WIDTH
    // of its superview, at the same top and height.
    static void centreHorizontally(KXTextField& field, int width);
    // The views of a description built into the program. It always reads: a
    // failure is a broken build, logged under TAG as WHAT's and ending the
    // program.
    static KXViewTree builtInTree(const std::string& xml, const char* tag, const char* what);
    // A page that keeps BLOCK (views at the frames of a fixed design) centred
    // in whatever size it is shown at: a view of BLOCK's size and background
    // that holds it. placeBlock() centres BLOCK in a page of SIZE.
    static std::shared_ptr<KXBaseView> pageAroundBlock(const std::shared_ptr<KXBaseView>& block);
    static void placeBlock(KXBaseView& block, platform::ui::Size size);
    // The size VIEW's window shows of it, from its top left corner; none
    // while it is not shown or shows nothing.
    static std::optional<platform::ui::Size> shownSize(const platform::ui::View& view);
};
