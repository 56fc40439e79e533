// The link lines keep the client's layers apart: service control reaches
// nothing of the service link or the client shell, the service link nothing
// of the shell, and the privileged tool holds service control alone of the
// three, with no windowing or network library. Read from the built archives
// and programs with binutils (nm, readelf), run without a shell.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using Symbols = std::set<std::string>;

// The standard output of PROGRAM run with ARGUMENTS; empty when it fails.
std::string outputOf(const std::string& program, const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

// Global symbols of FILE (an archive or a program) whose nm type is one of TYPES.
Symbols symbolsOf(const std::string& file, const std::string& types, bool undefinedOnly) {
    const std::string out =
        outputOf("/usr/bin/nm", {"-g", "-P", undefinedOnly ? "--undefined-only" : "--defined-only", file});
    Symbols symbols;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, type;
        if (fields >> name >> type && type.size() == 1 && types.find(type[0]) != std::string::npos)
            symbols.insert(name);
    }
    return symbols;
}

// Code and data that only FILE defines (weak, inline and template symbols left out).
Symbols strongDefinitions(const std::string& file) { return symbolsOf(file, "TDBR", false); }
Symbols references(const std::string& file) { return symbolsOf(file, "U", true); }

Symbols common(const Symbols& a, const Symbols& b) {
    Symbols both;
    for (const auto& name : a)
        if (b.count(name)) both.insert(name);
    return both;
}

std::string listed(const Symbols& symbols) {
    std::string text;
    for (const auto& name : symbols) text += "\n  " + name;
    return text;
}

class LibraryLayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto* symbols : {&control, &link, &shell}) ASSERT_FALSE(symbols->empty()) << "nm read nothing";
    }
    const Symbols control = strongDefinitions(SERVICE_CONTROL_ARCHIVE);
    const Symbols link = strongDefinitions(SERVICE_LINK_ARCHIVE);
    const Symbols shell = strongDefinitions(CLIENT_SHELL_ARCHIVE);
};

}  // namespace

TEST_F(LibraryLayersTest, EachLibraryReachesOnlyDownwards) {
    const Symbols controlNeeds = references(SERVICE_CONTROL_ARCHIVE);
    EXPECT_EQ(common(controlNeeds, link), Symbols{}) << "service control reaches the service link:" << listed(common(controlNeeds, link));
    EXPECT_EQ(common(controlNeeds, shell), Symbols{}) << "service control reaches the shell:" << listed(common(controlNeeds, shell));
    const Symbols linkNeeds = references(SERVICE_LINK_ARCHIVE);
    EXPECT_EQ(common(linkNeeds, shell), Symbols{}) << "the service link reaches the shell:" << listed(common(linkNeeds, shell));
    EXPECT_FALSE(common(linkNeeds, control).empty()) << "the service link asks service control whether the service runs";
}

TEST_F(LibraryLayersTest, PrivilegedToolHoldsServiceControlAlone) {
    const Symbols tool = strongDefinitions(PRIVILEGED_TOOL);
    EXPECT_FALSE(common(tool, control).empty());
    EXPECT_EQ(common(tool, link), Symbols{}) << listed(common(tool, link));
    EXPECT_EQ(common(tool, shell), Symbols{}) << listed(common(tool, shell));

    const std::string dynamic = outputOf("/usr/bin/readelf", {"-d", "-W", PRIVILEGED_TOOL});
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos);
    std::istringstream lines(dynamic);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        for (const char* library : {"gtk", "gdk", "webkit", "javascriptcore", "soup", "curl", "appindicator"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
}

// The web API's transport and sign-in, and the per-user store under the
// sign-in, log through the logging front end below them: none of them
// reaches the service link.
TEST_F(LibraryLayersTest, TheWebAPIsLibrariesLogWithoutTheServiceLink) {
    for (const char* archive : {SITE_TRANSPORT_ARCHIVE, SITE_AUTH_ARCHIVE, USER_STORE_ARCHIVE}) {
        SCOPED_TRACE(archive);
        const Symbols needs = references(archive);
        ASSERT_FALSE(needs.empty()) << "nm read nothing";
        EXPECT_EQ(common(needs, link), Symbols{}) << listed(common(needs, link));
    }
}
