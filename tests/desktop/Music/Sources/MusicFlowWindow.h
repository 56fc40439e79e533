#pragma once
// The music flow in a window, as the client opens it: a window of the web
// pages' size whose content is the flow's view, the flow started (with no
// owner) and the window shown. Main thread; header only.

#include <memory>

#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Window.h"

namespace musicflowwindow {

struct MusicFlowWindow {
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<KXMusicFlowController> flow;
};

inline MusicFlowWindow open(platform::ui::Backend& backend, const std::shared_ptr<KXMusicContext>& context) {
    MusicFlowWindow shown;
    shown.window = backend.createWindow({{40, 40, 650, 450}, "Music", true, true});
    shown.flow = KXMusicFlowController::newInstanceWithContext(context);
    shown.flow->setParentWindow(shown.window);
    shown.window->setContentView(shown.flow->view());
    shown.flow->startWithDelegate(nullptr);
    shown.window->makeKeyAndOrderFront();
    return shown;
}

}  // namespace musicflowwindow
