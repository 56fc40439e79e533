/*
 * Checks the JavaScript text that is built for the web pages: how a string becomes one quoted
 * literal, how the event scripts carry such literals, and what the bridge script has to contain.
 * Nothing is run here; the scripts are compared as text, so spacing and quotes count.
 */
#include <gtest/gtest.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"

namespace {

TEST(KXWebScripts, StringLiteralsEscapeEverythingThatCouldEndOrChangeTheScript) {
    const struct {
        std::string text, literal;
    } cases[] = {
        {"abc", "'abc'"},
        {"it's", "'it\\'s'"},
        {"say \"hi\"", "'say \\\"hi\\\"'"},
        {"a\\b", "'a\\\\b'"},
        {"line\nnext\r", "'line\\nnext\\r'"},
        {"</script><script>alert(1)</script>", "'\\x3C/script\\x3E\\x3Cscript\\x3Ealert(1)\\x3C/script\\x3E'"},
        {"\xE2\x80\xA8|\xE2\x80\xA9", "'\\u2028|\\u2029'"},
        {std::string("nul\0x", 5), "'nul\\x00x'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},
        {"bad\xFF", "'bad\\uFFFD'"},
        {"\xE2\x80", "'\\uFFFD\\uFFFD'"},
    };
    for (const auto& c : cases) EXPECT_EQ(KXWebScripts::stringLiteral(c.text), c.literal) << c.text;
}

TEST(KXWebScripts, ServiceEventScriptCarriesTheAnswerAsOneLiteral) {
    EXPECT_EQ(KXWebScripts::serviceEvent("{\"id\":7}"),
              "var i = DaemonAPI.getInstance();if (i.isInitialized()) {     i.communicator.onDaemonEvent("
              "'{\\\"id\\\":7}'); }");
    // The page receives the string 'true', not a boolean.
    EXPECT_EQ(KXWebScripts::capsLockChanged(true),
              "if (typeof(window.external.onCapsLockStateChanged) != \"undefined\") { "
              "window.external.onCapsLockStateChanged('true'); }");
    EXPECT_EQ(KXWebScripts::applicationVersion("v1 'x'"),
              "if (typeof(setAppVersionString) != \"undefined\") { setAppVersionString('v1 \\'x\\''); }");
}

TEST(KXWebScripts, BridgeScriptNamesTwentyMethodsAndThreeProperties) {
    // Fixed counts, so adding or removing a bridge name means changing them here too.
    EXPECT_EQ(KXWebScripts::scriptMethodNames().size(), 20u);
    EXPECT_EQ(KXWebScripts::scriptPropertyNames().size(), 3u);
    const std::string script = KXWebScripts::bridgeUserScript();
    // Searched with its quotes, so a name that is merely part of a longer one does not count.
    for (const auto& name : KXWebScripts::scriptMethodNames())
        EXPECT_NE(script.find("'" + name + "'"), std::string::npos);
    EXPECT_NE(script.find("delete window.__velmoraNativeCall"), std::string::npos);
}

}  // namespace
