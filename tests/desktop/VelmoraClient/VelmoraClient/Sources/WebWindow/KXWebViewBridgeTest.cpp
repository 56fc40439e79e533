// The JavaScript bridge on its own: each script method and request reaches
// the window as exactly its one call, answers reach the page as the exact
// JSON, requests it does not answer go to the service as one client message,
// and any caller the bridge does not serve gets nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json/writer.h>

#include "common/Messages/ClientMessage.pb.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewBridge.h"
#include "platform/headless/HeadlessWebView.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowFixtures.h"

namespace {

using platform::ui::ScriptCaller;
using platform::ui::headless::HeadlessWebView;

constexpr const char* kSite = "http://127.0.0.1:9/app";

std::string text(const std::optional<std::string>& value) { return value.value_or("<none>"); }

// ["TEXT"] as JSON.
std::string arrayOf(const std::string& text) {
    Json::Value array(Json::arrayValue);
    array.append(text);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, array);
}

// Records, in order, what the bridge asks of the window.
class FakeWindow : public KXWebViewBridgeWindow {
public:
    void loadURLWithString(const std::string& url) override { calls.push_back("loadURLWithString " + url); }
    void setWidthHeight(int width, int height) override {
        calls.push_back("setWidthHeight " + std::to_string(width) + " " + std::to_string(height));
    }
    void setProtectedMode(bool on, const std::optional<std::string>& title,
                          const std::optional<std::string>& message) override {
        calls.push_back("setProtectedMode " + std::to_string(on) + " " + text(title) + " " + text(message));
    }
    bool isCapsLockOn() const override { return capsLockOn; }
    void disableAppNap(bool disable) override { calls.push_back("disableAppNap " + std::to_string(disable)); }
    void disableSleep(bool disable) override { calls.push_back("disableSleep " + std::to_string(disable)); }
    bool hasDeviceWithMusicSupport() const override { return musicDevice; }
    void takeMusicTokens(Site::OAuth tokens) override {
        calls.push_back("takeMusicTokens " + tokens.accessToken + " " + tokens.refreshToken);
    }
    void finishMusicSetupForPage() override { calls.push_back("finishMusicSetupForPage"); }
    void sendToService(std::string payload) override { sent.push_back(std::move(payload)); }

    std::vector<std::string> calls;
    std::vector<std::string> sent;
    bool capsLockOn = true;
    bool musicDevice = true;
};

struct ScriptCase {
    const char* name;
    const char* arguments;  // JSON array
    const char* answer;     // the answer's JSON text, "<none>" for no answer
    std::vector<std::string> calls;
};

class KXWebViewBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        webwindowtest::writeConfig({kSite, true, ""});
        view->loadURL(std::string(kSite) + "/main");
    }
    std::optional<std::string> call(const std::string& name, const std::string& arguments,
                                    ScriptCaller caller = {std::string(kSite) + "/main", true}) {
        return bridge.handleScriptCall(name, arguments, caller);
    }
    std::string lastScript() const { return view->executedScripts().empty() ? "" : view->executedScripts().back(); }

    std::shared_ptr<HeadlessWebView> view = std::make_shared<HeadlessWebView>(nullptr);
    FakeWindow window;
    KXWebViewBridge bridge{*view, window};
};

TEST_F(KXWebViewBridgeTest, EachScriptMethodAsksTheWindowForItsOneThing) {
    const std::vector<ScriptCase> cases = {
        {"LoadURL", "[\"https://shop.example/a\"]", "<none>", {"loadURLWithString https://shop.example/a"}},
        {"LoadURL", "[\"javascript:alert(1)\"]", "<none>", {}},
        {"LoadURL", "[\"file:///etc/passwd\"]", "<none>", {}},
        {"SetClientWindowSize", "[300, 1e30]", "\"OK\"", {"setWidthHeight 300 2147483647"}},
        {"SetClientWindowSize", "[\"wide\", 200]", "\"OK\"", {}},
        {"PreventClose", "[\"Wait\", \"Syncing\"]", "true", {"setProtectedMode 1 Wait Syncing"}},
        {"PreventClose", "[]", "true", {"setProtectedMode 1 <none> <none>"}},
        {"AllowClose", "[]", "true", {"setProtectedMode 0 <none> <none>"}},
        {"GetCapsLockState", "[]", "true", {}},
        {"DisableAppNap", "[1]", "<none>", {"disableAppNap 1"}},
        {"DisableSleep", "[false]", "<none>", {"disableSleep 0"}},
        {"hasDeviceWithMusicSupport", "[]", "true", {}},
        {"FinishMusicSetup", "[]", "<none>", {"finishMusicSetupForPage"}},
        {"NoSuchMethod", "[]", "<none>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.arguments);
        window.calls.clear();
        EXPECT_EQ(text(call(c.name, c.arguments)), c.answer);
        EXPECT_EQ(window.calls, c.calls);
    }
    EXPECT_TRUE(window.sent.empty());
}

TEST_F(KXWebViewBridgeTest, RequestsItAnswersItselfReachTheWindowOrThePage) {
    EXPECT_TRUE(bridge.canHandleCommand(
        "{\"name\":\"UpdateOAuthTokens\",\"args\":{\"accessToken\":\"a1\",\"refreshToken\":\"r1\"}}"));
    EXPECT_TRUE(bridge.canHandleCommand("{\"name\":\"FinishMusicSetup\",\"args\":{}}"));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"takeMusicTokens a1 r1", "finishMusicSetupForPage"}));
    EXPECT_FALSE(bridge.canHandleCommand("{\"name\":\"UpdateOAuthTokens\",\"args\":{\"accessToken\":1}}"));

    window.musicDevice = false;
    EXPECT_TRUE(bridge.canHandleCommand("{\"name\":\"HasDeviceWithMusicSupport\",\"id\":\"q'1\"}"));
    EXPECT_EQ(lastScript(),
              KXWebScripts::serviceEvent(
                  "{\"id\":\"q'1\",\"name\":\"OnMethodResponse\",\"result\":{\"hasDeviceWithMusicSupport\":0}}"));
    EXPECT_TRUE(window.sent.empty());
}

TEST_F(KXWebViewBridgeTest, OtherRequestsGoToTheServiceAsOneClientMessage) {
    const std::string request = "{\"name\":\"GetDevices\",\"args\":{},\"id\":3}";
    EXPECT_EQ(text(call("InvokeNativeMethod", arrayOf(request))), "\"OK\"");
    ASSERT_EQ(window.sent.size(), 1u);
    VelmoraMessages::ClientMessage message;
    ASSERT_TRUE(message.ParseFromString(window.sent[0]));
    EXPECT_EQ(message.messagetype(), VelmoraMessages::ClientMessage::JSAPI_REQUEST);
    EXPECT_EQ(message.jsapirequest().request(), request);

    EXPECT_EQ(bridge.invokeNativeMethod(std::string(KXWebViewBridge::kMaxRequestLength + 1, ' ')), "Error");
    EXPECT_EQ(window.sent.size(), 1u);
}

TEST_F(KXWebViewBridgeTest, CallersItDoesNotServeGetNothing) {
    const std::vector<ScriptCaller> strangers = {
        {std::string(kSite) + "/main", false},  // a frame inside the page
        {"http://127.0.0.1:10/app", true},      // another port
        {"https://127.0.0.1:9/app", true},      // another scheme
        {"file:///tmp/page.html", true},        // a local file not ours
    };
    for (const auto& caller : strangers) {
        SCOPED_TRACE(caller.frameURL);
        EXPECT_FALSE(call("AllowClose", "[]", caller));
        EXPECT_FALSE(call("InvokeNativeMethod", "[\"{}\"]", caller));
    }
    view->loadURL("https://evil.example/");  // the page shown is not served, whoever claims to call
    EXPECT_FALSE(call("AllowClose", "[]"));
    bridge.runScript("alert(1)");
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(window.sent.empty());
    EXPECT_TRUE(view->executedScripts().empty());
}

TEST_F(KXWebViewBridgeTest, ArgumentsThatAreNotABoundedJSONArrayAreRefused) {
    for (const std::string& arguments :
         {std::string("{}"), std::string("[1,"), std::string(64 * 1024, '[') + std::string(64 * 1024, ']'),
          "[\"" + std::string(KXWebViewBridge::kMaxRequestLength, 'a') + "\"]"}) {
        EXPECT_FALSE(call("PreventClose", arguments)) << arguments.substr(0, 20);
    }
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(KXWebViewBridgeTest, EveryEntryChecksTheMainThread) {
    webwindowtest::expectEachEntryChecksTheMainThread(
        "KXWebViewBridge", {{"handleScriptCall", [&] { call("AllowClose", "[]"); }},
                            {"callScriptMethod", [&] { bridge.callScriptMethod("AllowClose", Json::Value()); }},
                            {"invokeNativeMethod", [&] { bridge.invokeNativeMethod("{}"); }},
                            {"canHandleCommand", [&] { bridge.canHandleCommand("{}"); }},
                            {"javascriptInvokeMethod", [&] { bridge.javascriptInvokeMethod("{}"); }},
                            {"runScript", [&] { bridge.runScript("1"); }}});
}

}  // namespace
