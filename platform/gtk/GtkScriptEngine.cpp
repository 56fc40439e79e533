#include "platform/gtk/GtkScriptEngine.h"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

void startScriptEngine() {
    VELMORA_ASSERT_MAIN_THREAD("GtkScriptEngine");
    static bool started = false;
    if (started) return;
    started = true;
    // The engine's own start-up comes first: a virtual machine made before
    // the web context exists leaves the engine's main loop unready.
    webkit_web_context_get_default();
    // The first virtual machine installs the engine's fault handlers for good.
    JSCContext* context = jsc_context_new();
    g_object_unref(context);
}

}  // namespace platform::ui::gtk
