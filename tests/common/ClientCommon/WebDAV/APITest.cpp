/*
 * Checks the WebDAV operations against a fake transport, looking at both the result and the
 * requests it took to get there. The fixture builds a chain: the shared state sits behind the
 * fake, a connection uses the fake, a transfer session comes from the connection, and the API
 * works with the session's sender. Tests put folders, files or ready-made listings into the state,
 * call the API and then read back what was stored and which requests arrived.
 */
#include "common/ClientCommon/WebDAV/API.h"

#include <gtest/gtest.h>

#include "common/ClientCommon/WebDAV/Connection.h"
#include "tests/common/ClientCommon/WebDAV/FakeNativeAPI.h"

using WebDav::API;
using WebDav::Error;
using WebDav::Path;
using WebDav::Result;
using webdavtest::Call;
using webdavtest::FakeNativeAPI;
using webdavtest::FakeState;
using webdavtest::fileEntry;
using webdavtest::folderEntry;

namespace {

class WebDavAPI : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_shared<FakeState>();
        connection =
            WebDav::Connection::createPtr({"http://127.0.0.1:9", "", false}, std::make_shared<FakeNativeAPI>(state, 1));
        session = connection->createTransferSession();
        api = std::make_unique<API>(session->getSender());
    }
    // Keeps only the paths, so that a test can compare the requests of one method, in order, with
    // a plain list.
    std::vector<std::string> requests(const std::string& method) {
        std::vector<std::string> out;
        for (const Call& c : state->callsOf(method)) out.push_back(c.path);
        return out;
    }

    // Members are destroyed in reverse order, so the API goes before its session, and the session
    // before the connection and the state.
    std::shared_ptr<FakeState> state;
    std::shared_ptr<WebDav::Connection> connection;
    std::shared_ptr<WebDav::Session> session;
    std::unique_ptr<API> api;
};

}  // namespace

TEST_F(WebDavAPI, WithoutASenderEveryOperationFails) {
    const API none(nullptr);
    EXPECT_TRUE(none.getFolderContent("/a", true).isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(none.createFolder("/a").isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(none.isFolderExist("/a").isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(none.getObjectData("/a").isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(none.sendObjectData("/a", WebDav::Bytes{}, true).isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(none.deleteObject("/a").isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(none.deleteObjectRecursively(Path("/a")).isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(none.getQuotas("/a", false).isError(Error::GENERAL_ERROR));
    // From here on the API has a sender. A missing stream and an upload to the root are refused
    // before a request is made, as the empty call list shows.
    EXPECT_TRUE(api->sendObjectData("/a", std::shared_ptr<KX::InputStream>(), {}).isError(Error::TRANSFER_ERROR));
    EXPECT_TRUE(api->sendObjectData("/", WebDav::Bytes{'x'}, true).isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(state->calls.empty());
}

TEST_F(WebDavAPI, ListingAndCreatingMissingFolders) {
    const auto missing = api->getFolderContent("/music/a/b", false);
    EXPECT_TRUE(missing.isError(Error::NOT_FOUND));
    const auto created = api->getFolderContent("/music/a/b", true);
    ASSERT_FALSE(created.isError());
    EXPECT_EQ((*created.value())->folder->path, Path("/music/a/b"));
    // Parents are created before their children. Exactly three requests also prove that the first
    // listing, made without the flag, created nothing.
    EXPECT_EQ(requests("MKCOL"), (std::vector<std::string>{"/music", "/music/a", "/music/a/b"}));
    EXPECT_TRUE(*api->isFolderExist("/music/a").value());
    EXPECT_FALSE(*api->isFolderExist("/nothing").value());
    // The root exists although the test never created it.
    EXPECT_TRUE(*api->isFolderExist("/").value());
}

// WebDAV servers answer a PUT below a missing folder with 409 Conflict.
TEST_F(WebDavAPI, PutCreatesTheMissingParentOn409) {
    ASSERT_FALSE(api->sendObjectData("/music/x/list.m3u", WebDav::Bytes{'a', 'b'}, true).isError());
    EXPECT_EQ(state->files.at("/music/x/list.m3u"), "ab");
    // The first PUT is refused with the conflict; the second repeats it once the parent folders
    // are there.
    EXPECT_EQ(requests("PUT").size(), 2u);
    EXPECT_EQ(requests("MKCOL"), (std::vector<std::string>{"/music", "/music/x"}));
    // Without the flag the conflict is returned.
    EXPECT_TRUE(api->sendObjectData("/other/y", WebDav::Bytes{'a'}, false).isError(Error::HTTP_STATUS_ERROR));
    const auto data = api->getObjectData("/music/x/list.m3u");
    ASSERT_FALSE(data.isError());
    EXPECT_EQ(*data.value(), (WebDav::Bytes{'a', 'b'}));
}

TEST_F(WebDavAPI, DeletingMissingThingsSucceeds) {
    EXPECT_FALSE(api->deleteObject("/gone").isError());
    EXPECT_FALSE(api->deleteObjectRecursively(Path("/gone")).isError());
    // The recursive delete of a missing folder succeeds without sending a DELETE at all.
    EXPECT_TRUE(requests("DELETE").size() == 1u);  // only the plain delete
}

TEST_F(WebDavAPI, RecursiveDeleteWalksTheTree) {
    for (const char* f : {"/m", "/m/a", "/m/a/b", "/keep"}) state->folders[f] = true;
    for (const char* f : {"/m/1.sbc", "/m/a/2.sbc", "/m/a/b/3.sbc", "/keep/4.sbc"}) state->files[f] = "x";
    ASSERT_FALSE(api->deleteObjectRecursively(Path("/m")).isError());
    EXPECT_EQ(state->folders.count("/m"), 0u);
    // Of the four files only the one in /keep is left.
    EXPECT_EQ(state->files.size(), 1u);
    EXPECT_EQ(state->files.count("/keep/4.sbc"), 1u);
    const auto deleted = requests("DELETE");
    // The top folder goes last, after everything below it has been deleted.
    EXPECT_EQ(deleted.back(), "/m");
}

// A hostile listing: the folder repeated, a path elsewhere, a grandchild, a
// parent. Only the direct children are followed; nothing else is deleted.
TEST_F(WebDavAPI, RecursiveDeleteFollowsOnlyDirectChildren) {
    state->folders["/m"] = true;
    state->folders["/keep"] = true;
    state->files["/keep/4.sbc"] = "x";
    // Only /m/1.sbc lies directly below /m. The last entry begins with /m/ too but leads to /keep,
    // so comparing the start of the path would not be enough.
    state->listings["/m"] = {folderEntry("/m"),        folderEntry("/m"),        folderEntry("/keep"),
                             fileEntry("/keep/4.sbc"), folderEntry("/"),         fileEntry("/m/sub/deep.sbc"),
                             fileEntry("/m/1.sbc"),    fileEntry("/m/../keep/x")};
    ASSERT_FALSE(api->deleteObjectRecursively(Path("/m")).isError());
    EXPECT_EQ(requests("DELETE"), (std::vector<std::string>{"/m/1.sbc", "/m"}));
    EXPECT_EQ(state->files.count("/keep/4.sbc"), 1u);
    EXPECT_EQ(state->folders.count("/keep"), 1u);
}

TEST_F(WebDavAPI, ListingWithoutTheFolderItselfFails) {
    state->folders["/m"] = true;
    // The listing has a child but no entry for /m itself. That is reported as an error, not as a
    // folder with one file.
    state->listings["/m"] = {fileEntry("/m/1.sbc")};
    EXPECT_TRUE(api->getFolderContent("/m", false).isError(Error::HTTP_STATUS_ERROR));
}

TEST_F(WebDavAPI, ListingKeepsTheServersOrderAndSkipsStrangers) {
    state->folders["/m"] = true;
    // The folder's own entry stands second here, so it has to be found by its path and not by its
    // position.
    state->listings["/m"] = {fileEntry("/m/b.sbc", 5), folderEntry("/m"), folderEntry("/m/sub"),
                             fileEntry("/elsewhere/c"), fileEntry("/m/a.sbc", 7)};
    const auto listing = api->getFolderContent("/m", false);
    ASSERT_FALSE(listing.isError());
    const auto& content = **listing.value();
    // Five entries give three children: the folder itself and the path elsewhere are left out.
    ASSERT_EQ(content.children.size(), 3u);
    EXPECT_EQ(content.children[0]->path, Path("/m/b.sbc"));
    EXPECT_EQ(content.children[0]->contentLength, 5);
    EXPECT_EQ(content.children[1]->type, WebDav::ObjectInfo::FOLDER);
    EXPECT_EQ(content.children[2]->path, Path("/m/a.sbc"));
}

TEST_F(WebDavAPI, RecursiveDeleteOfAnEndlessTreeStops) {
    // Every listing shows one more sub-folder.
    state->answer = [](const Call& call) {
        // Each request gets status 207 with a body made from its path, whether or not such a
        // folder is in the state.
        const std::string body = "listing:" + call.path;
        return Result<WebDav::Response>(WebDav::Response{207, WebDav::Bytes(body.begin(), body.end())});
    };
    std::string path = "/m";
    // The listings go five levels beyond the limit, so the walk meets the limit before it runs out
    // of sub-folders.
    for (unsigned i = 0; i < API::kMaxFolderDepth + 5; ++i) {
        state->listings[path] = {folderEntry(path), folderEntry(path + "/d")};
        path += "/d";
    }
    EXPECT_TRUE(api->deleteObjectRecursively(Path("/m")).isError(Error::GENERAL_ERROR));
    // The walk gives up on its way down, before anything has been deleted.
    EXPECT_TRUE(requests("DELETE").empty());
}

TEST_F(WebDavAPI, Quotas) {
    WebDav::PropertySet entry = folderEntry("/");
    entry.quotas.availableBytes = WebDav::AvailableBytesProperty{{}, 1000};
    entry.quotas.usedBytes = WebDav::UsedBytesProperty{{}, 24};
    state->listings["/"] = {entry};
    const auto quotas = api->getQuotas("/", false);
    ASSERT_FALSE(quotas.isError());
    const WebDav::Quotas& q = quotas.value()->at(Path("/"));
    // The total is worked out from the two values the server gives: 1000 available and 24 used
    // make 1024.
    EXPECT_EQ(q.totalBytes, 1024u);
    // A listing without entries is answered as not found, not as an empty set of quotas.
    state->listings["/e"] = {};
    EXPECT_TRUE(api->getQuotas("/e", true).isError(Error::NOT_FOUND));
}

TEST(WebDavResultHelpers, WhichErrorsInterrupt) {
    using WebDav::ResultHelpers::ignoreNonInterruptionErrors;
    using WebDav::ResultHelpers::ignoreNotFoundError;
    const Result<bool> fallback(false);
    // These errors concern a single object or request, so they are replaced by the fallback and
    // the result is no error.
    for (Error::CODE code : {Error::NOT_FOUND, Error::HTTP_STATUS_ERROR, Error::OUT_OF_SPACE, Error::TRANSFER_ERROR,
                             Error::GENERAL_ERROR}) {
        EXPECT_FALSE(ignoreNonInterruptionErrors(Result<bool>(Error(code)), fallback).isError());
    }
    // These three must come through with their own code, because the fallback would hide that the
    // work was interrupted.
    for (Error::CODE code : {Error::COMMUNICATION_ERROR, Error::CONNECTION_ERROR, Error::CANCELLED})
        EXPECT_TRUE(ignoreNonInterruptionErrors(Result<bool>(Error(code)), fallback).isError(code));
    EXPECT_FALSE(ignoreNotFoundError(Result<bool>(Error(Error::NOT_FOUND)), fallback).isError());
    // This helper replaces only the not-found error; a cancel stays an error.
    EXPECT_TRUE(ignoreNotFoundError(Result<bool>(Error(Error::CANCELLED)), fallback).isError());
}
