/*
 * Hands the started server over as a raw pointer that tear-down deletes; when none came up,
 * SetUp() skips the test.
 */
#include "tests/support/dav/DavServerSuite.h"

namespace testsupport::dav {

void DavServerSuite::SetUpTestSuite() { server_ = DavServer::start(&whyNot_).release(); }

void DavServerSuite::TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
}

void DavServerSuite::SetUp() {
    if (!server_) GTEST_SKIP() << whyNot_;
    setUpWithServer();
}

}  // namespace testsupport::dav
