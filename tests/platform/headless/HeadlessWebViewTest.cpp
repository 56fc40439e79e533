#include "platform/headless/HeadlessWebView.h"

#include <gtest/gtest.h>

#include "platform/base/EventLoop.h"

namespace {

using namespace platform::ui;
using headless::HeadlessWebView;

struct LoadRecorder : WebViewDelegate {
    std::vector<std::string> refused;  // URLs the policy drops
    std::vector<std::string> asked;    // URLs the policy was asked about
    std::vector<std::string> events;
    bool webViewDecidePolicyForNavigation(WebView&, const NavigationAction& action) override {
        asked.push_back(action.url);
        for (const auto& url : refused)
            if (action.url == url) return false;
        return true;
    }
    void webViewDidFinishLoad(WebView& view) override { events.push_back("finish " + view.mainFrameURL()); }
    void webViewDidFailLoad(WebView& view, const platform::Error& error, bool provisional) override {
        events.push_back("fail " + view.mainFrameURL() + " " + error.message + (provisional ? " provisional" : ""));
    }
};

class HeadlessWebViewTest : public ::testing::Test {
protected:
    void SetUp() override { view->setDelegate(&recorder); }
    static void settle() { platform::EventLoop::main().drain(); }

    std::shared_ptr<HeadlessWebView> view = std::make_shared<HeadlessWebView>(nullptr);
    LoadRecorder recorder;
};

// Every load that starts ends in one report on a later pass of the main loop,
// unless a later load replaces it or it is stopped; a refused navigation
// neither loads nor reports.
TEST_F(HeadlessWebViewTest, EachLoadEndsInOneReportOnALaterPass) {
    struct Case {
        const char* name;
        std::function<void(HeadlessWebView&)> act;
        std::vector<std::string> events;
        std::string url;
    };
    const Case cases[] = {
        {"finishes",
         [](HeadlessWebView& v) { v.loadURL("https://a.example/"); },
         {"finish https://a.example/"},
         "https://a.example/"},
        {"replaced by a later load",
         [](HeadlessWebView& v) {
             v.loadURL("https://a.example/");
             v.navigate("https://b.example/");
         },
         {"finish https://b.example/"},
         "https://b.example/"},
        {"stopped",
         [](HeadlessWebView& v) {
             v.loadURL("https://a.example/");
             v.stopLoading();
         },
         {},
         "https://a.example/"},
        {"fails as asked",
         [](HeadlessWebView& v) {
             v.failLoads("https://down.", platform::Error{"test", 7, "unreachable"});
             v.loadURL("https://down.example/x");
         },
         {"fail https://down.example/x unreachable provisional"},
         "https://down.example/x"},
        {"refused by the policy", [](HeadlessWebView& v) { v.navigate("https://refused.example/"); }, {}, ""},
        {"HTML without a base",
         [](HeadlessWebView& v) { v.loadHTMLString("<p>hi</p>", ""); },
         {"finish about:blank"},
         "about:blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<HeadlessWebView>(nullptr);
        LoadRecorder watcher;
        watcher.refused = {"https://refused.example/"};
        fresh->setDelegate(&watcher);
        c.act(*fresh);
        EXPECT_TRUE(watcher.events.empty()) << "reported inside the call";
        settle();
        EXPECT_EQ(watcher.events, c.events);
        EXPECT_EQ(fresh->mainFrameURL(), c.url);
        EXPECT_FALSE(fresh->isLoading());
    }
}

// The navigation policy is asked on a later pass, as the engine asks it,
// never inside the call that starts the load. A load from code shows its URL
// at once and goes back to the page it was on when refused; a refused
// navigation from the page leaves the running load alone; a navigation
// replaced or stopped before its answer is never asked about.
TEST_F(HeadlessWebViewTest, PolicyIsAskedOnALaterPass) {
    view->loadURL("https://a.example/");
    EXPECT_TRUE(recorder.asked.empty()) << "asked inside loadURL()";
    EXPECT_EQ(view->mainFrameURL(), "https://a.example/");
    EXPECT_TRUE(view->isLoading());
    settle();
    EXPECT_EQ(recorder.asked, std::vector<std::string>{"https://a.example/"});
    EXPECT_EQ(recorder.events, std::vector<std::string>{"finish https://a.example/"});

    const std::string refused = "https://refused.example/";
    recorder.refused = {refused};
    view->loadHTMLString("<p>no</p>", refused);
    view->navigate(refused);  // replaces the load from code before its answer
    EXPECT_EQ(recorder.asked.size(), 1u) << "asked inside the call";
    settle();
    EXPECT_EQ(recorder.asked, (std::vector<std::string>{"https://a.example/", refused}));
    EXPECT_EQ(view->mainFrameURL(), "https://a.example/");
    EXPECT_FALSE(view->isLoading());
    view->loadURL(refused);
    EXPECT_EQ(view->mainFrameURL(), refused);
    settle();
    EXPECT_EQ(recorder.asked.size(), 3u);
    EXPECT_EQ(view->mainFrameURL(), "https://a.example/");
    EXPECT_FALSE(view->isLoading());

    // The page tries a refused link while its load runs: the load still ends.
    view->loadURL("https://d.example/");
    platform::EventLoop::main().post([&] { view->navigate(refused); });
    settle();
    EXPECT_EQ(recorder.asked.back(), refused);
    EXPECT_EQ(view->mainFrameURL(), "https://d.example/");

    view->navigate("https://b.example/");
    view->stopLoading();
    view->navigate("https://c.example/");
    const size_t askedBefore = recorder.asked.size();
    settle();
    EXPECT_EQ(recorder.asked.size(), askedBefore + 1);
    EXPECT_EQ(recorder.asked.back(), "https://c.example/");
    EXPECT_EQ(view->loadedURLs(), (std::vector<std::string>{"https://a.example/", refused, refused,
                                                            "https://d.example/", "https://c.example/"}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"finish https://a.example/", "finish https://d.example/",
                                                         "finish https://c.example/"}));
}

// A view released before its load ends reports nothing and is not kept alive.
TEST_F(HeadlessWebViewTest, ViewReleasedDuringALoadReportsNothing) {
    view->loadURL("https://a.example/");
    std::weak_ptr<HeadlessWebView> weak = view;
    view.reset();
    EXPECT_TRUE(weak.expired());
    settle();
    EXPECT_TRUE(recorder.events.empty());
}

// Script completions come on a later pass: the responder's answer, an error
// when it has none, "null" without a responder.
TEST_F(HeadlessWebViewTest, ScriptsAreAnsweredOnALaterPass) {
    std::vector<std::string> answers;
    const auto record = [&](std::optional<std::string> json, std::optional<platform::Error> error) {
        answers.push_back(json ? *json : "error " + error.value_or(platform::Error{}).domain);
    };
    view->evaluateJavaScript("1", record);
    view->setJavaScriptResponder([](const std::string& script) -> std::optional<std::string> {
        if (script == "throw 1") return std::nullopt;
        return "\"" + script + "\"";
    });
    view->evaluateJavaScript("2", record);
    view->evaluateJavaScript("throw 1", record);
    static_cast<WebView&>(*view).evaluateJavaScript("no completion");  // as code above the back end calls it
    EXPECT_TRUE(answers.empty());
    settle();
    EXPECT_EQ(answers, (std::vector<std::string>{"null", "\"2\"", "error WebKitJavascriptError"}));
    EXPECT_EQ(view->executedScripts(), (std::vector<std::string>{"1", "2", "throw 1", "no completion"}));
}

TEST_F(HeadlessWebViewTest, ScriptMessagesReachOnlyTheirHandler) {
    std::vector<std::string> got;
    view->addScriptMessageHandler("external", [&](const std::string& json) { got.push_back(json); });
    EXPECT_TRUE(view->postScriptMessage("external", "[1]"));
    EXPECT_FALSE(view->postScriptMessage("other", "[2]"));
    EXPECT_EQ(got, std::vector<std::string>{"[1]"});
}

}  // namespace
