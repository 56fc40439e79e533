#pragma once
// A GoogleTest fixture whose tests share one DavServer: started before the
// suite's first test, stopped after its last. A test whose server would not
// come up is skipped with the reason; otherwise setUpWithServer() runs, the
// fixture's own set-up. A suite that needs more before the server starts
// (a library's global set-up) declares its own SetUpTestSuite() and calls
// this one from it.
//
// The server is one per test program: suites run one after the other, each
// starting and stopping it. Use from the test's thread only.

#include <string>

#include <gtest/gtest.h>

#include "tests/support/dav/DavServer.h"

namespace testsupport::dav {

class DavServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() final;
    // Runs after the server is known to be up.
    virtual void setUpWithServer() {}

    static DavServer& server() { return *server_; }

    static inline DavServer* server_ = nullptr;

private:
    static inline std::string whyNot_;
};

}  // namespace testsupport::dav
