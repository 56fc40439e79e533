// watch-dav: a small WebDAV client for people who look after a watch, and for
// checks. One command per run, over the same client the music sync uses:
//
//   watch-dav [--psk HEX | --psk-file FILE] BASE-URL ls PATH | mkdir PATH | put LOCAL PATH | get PATH LOCAL | rm PATH
//
// Prints what it did; exits 0 on success, 1 with the WebDAV error's name and
// code on a failed request, 2 on a wrong command line or a local file that
// cannot be used, 130 when cancelled. Ctrl-C or SIGTERM cancels a transfer at
// its next poll; the run ends within about 3 s whatever the server does.

#include "tools/common/CancelSignals.h"
#include "tools/common/DavTarget.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/ClientCommon/WebDAV/API.h"
#include "common/ClientCommon/WebDAV/Connection.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "tools/common/FileInputStream.h"
#include "tools/common/ToolOutput.h"
#include "tools/common/Usage.h"

namespace {

const char* const kUsage =
    "usage: watch-dav [--psk HEX | --psk-file FILE] BASE-URL COMMAND\n"
    "\n"
    "Talks WebDAV to a watch's server at BASE-URL (http://HOST:PORT, or https://HOST:PORT\n"
    "with a key: TLS 1.2 with the watch's pre-shared key, given as hex text).\n"
    "Keys: --psk HEX puts the key on the command line, where every user of this\n"
    "machine can read it (ps, /proc); --psk-file FILE reads it from FILE (hex text)\n"
    "instead, so keep FILE readable by you alone (chmod 600).\n"
    "\n"
    "commands:\n"
    "  ls PATH           list the folder PATH (type, size, last change, name)\n"
    "  mkdir PATH        create the folder PATH and any missing parents\n"
    "  put LOCAL PATH    upload the local file LOCAL to PATH, streamed from the file\n"
    "                    (a missing parent folder is created)\n"
    "  get PATH LOCAL    download PATH into the local file LOCAL, which is replaced only\n"
    "                    by the whole download\n"
    "  rm PATH           delete PATH; a folder with everything in it\n"
    "\n"
    "Exit status: 0 done, 1 the server or the connection failed (the WebDAV error's\n"
    "name and code are printed), 2 wrong command line or unusable local file,\n"
    "130 cancelled. Ctrl-C (or SIGTERM) cancels a transfer; the run ends within\n"
    "about 3 s, whatever the server does.\n";

// The message is passed without its line break, which is added here, so that every caller in this
// file reads alike.
int usageError(const std::string& message) { return tools::usageError("watch-dav", message + "\n", kUsage); }

// A request stopped by a signal comes back as an error like a refused one, so the cancel flag is
// asked before the error is looked at. Once a signal has been taken, whatever error follows counts
// as cancelled: it goes to standard output with the cancel status, while a real failure goes to
// standard error with 1.
int failed(const std::string& what, const WebDav::Error& error) {
    if (tools::cancelRequested()) {
        std::printf("%s cancelled\n", what.c_str());
        return tools::kExitCancelled;
    }
    std::fprintf(stderr, "watch-dav: %s failed: %s (%d)\n", what.c_str(), error.name(), error.value());
    return 1;
}

// SECONDS counts from 1970 and is shown in UTC, whatever the local time zone: 86400 gives
// "1970-01-02 00:00:00". Zero or less is taken as no time known and gives "-".
std::string timeText(int64_t seconds) {
    if (seconds <= 0) return "-";
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The folder's own path is printed once as the heading, so the entries below it need only their
// file names. A folder is marked twice, by the leading "d" and the trailing slash.
int list(const WebDav::API& api, const WebDav::Path& path) {
    const auto listing = api.getFolderContent(path, false);
    if (listing.isError()) return failed("ls " + path.toString(), *listing.error());
    // The result holds a pointer to the listing, hence the two dereferences; they are valid only
    // after the error check above.
    const WebDav::FolderContent& content = **listing.value();
    std::printf("%s\n", content.folder->path.toString().c_str());
    for (const auto& item : content.children) {
        const bool folder = item->type == WebDav::ObjectInfo::FOLDER;
        std::printf("%s %12lld  %s  %s%s\n", folder ? "d" : "-", static_cast<long long>(item->contentLength),
                    timeText(item->lastModified).c_str(), item->path.getFilename().c_str(), folder ? "/" : "");
    }
    std::printf("%zu entries\n", content.children.size());
    return 0;
}

// put() makes a missing parent through the same API call, so a change in how folders are created
// concerns both commands.
int makeFolder(const WebDav::API& api, const WebDav::Path& path) {
    if (const auto made = api.createFolder(path); made.isError())
        return failed("mkdir " + path.toString(), *made.error());
    std::printf("created folder %s\n", path.toString().c_str());
    return 0;
}

int put(const WebDav::API& api, const std::string& local, const WebDav::Path& path) {
    // A folder, a device or a pipe is refused here along with a missing file. stat() follows
    // symbolic links, so a link to a regular file passes.
    struct stat info {};
    if (::stat(local.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "watch-dav: put: %s is not a readable file\n", local.c_str());
        return 2;
    }
    if (path.empty() || path.isRoot()) return usageError("put needs a file path on the server");
    // The stream carries the cancel flag as well, so reading the local file can notice a signal,
    // not just the progress callback.
    auto stream = std::make_shared<tools::FileInputStream>(local, tools::cancelFlag());
    // Opened once only to learn whether the file can be read, and closed again before the transfer
    // gets it. An unreadable file thus ends with status 2 before any request is made, with errno
    // still fresh for the message.
    if (!stream->open()) {
        std::fprintf(stderr, "watch-dav: put: cannot open %s: %s\n", local.c_str(), std::strerror(errno));
        return 2;
    }
    stream->close();
    uint64_t sent = 0;
    // COUNT is stored, not added up, so it is taken as the running total. The return value passes
    // a cancel on to the transfer. The lambda refers to the local variable, which outlives the
    // call that uses it.
    const WebDav::SendingCallback progress = [&sent](unsigned long count) {
        sent = count;
        return tools::pollCancel();
    };
    // The parent first: a server may refuse the body of a PUT below a missing
    // folder before it has all been sent.
    const WebDav::Path parent = path.getParent();
    // For /Music/a/b the folder asked about is /Music/a. Failing to get an answer is not the same
    // as the answer "no": the first ends the command, the second leads to creating the folder.
    const auto exists = api.isFolderExist(parent);
    if (exists.isError()) return failed("put " + path.toString(), *exists.error());
    if (!*exists.value()) {
        // Reported as a failed mkdir of the parent, so that the message names the step that went
        // wrong and not the upload.
        if (const auto made = api.createFolder(parent); made.isError())
            return failed("mkdir " + parent.toString(), *made.error());
        std::printf("created folder %s\n", parent.toString().c_str());
    }
    const WebDav::Result<> result = api.sendObjectData(path, stream, progress);
    if (result.isError()) return failed("put " + path.toString(), *result.error());
    // The figure is the last one the progress callback was given, not the size that stat() saw.
    std::printf("sent %llu bytes from %s to %s\n", static_cast<unsigned long long>(sent), local.c_str(),
                path.toString().c_str());
    return 0;
}

// Writes BYTES and puts LOCAL in place.
platform::Expected<void> finishLocal(const std::string& local, tools::Output& out, const WebDav::Bytes& bytes) {
    // The error text is built straight after the failed write, while errno still belongs to it.
    // finishOutput() is reached only once every byte is written, which keeps a partial download
    // from taking LOCAL's place.
    if (!platform::writeAll(out.fd(), bytes.data(), bytes.size()))
        return platform::Error{tools::kToolOutputErrorDomain, tools::kOutputUnwritten,
                               "cannot write " + local + ": " + std::strerror(errno)};
    return tools::finishOutput("watch-dav: get", local, out);
}

// LOCAL is made ready before the transfer, so that a download is not spent
// on a place it cannot go; a failed run leaves an existing LOCAL as it was.
int get(const WebDav::API& api, const WebDav::Path& path, const std::string& local) {
    // Replaced only by the whole download; a device or a pipe (/dev/stdout) is written in place.
    tools::Output out;
    if (const auto opened = tools::openOutput(local, 0644, out, nullptr); !opened) {
        std::fprintf(stderr, "watch-dav: get: %s\n", opened.error().message.c_str());
        return 2;
    }
    // The whole body is held in memory before a byte goes to the output, so the memory needed
    // grows with the remote file. A failed request returns here, before finishLocal() is called.
    const auto data = api.getObjectData(path);
    if (data.isError()) return failed("get " + path.toString(), *data.error());
    const WebDav::Bytes& bytes = *data.value();
    // The transfer has succeeded by now, so a failure is one of the local file and gives 2, not 1.
    if (const auto finished = finishLocal(local, out, bytes); !finished) {
        std::fprintf(stderr, "watch-dav: get: %s\n", finished.error().message.c_str());
        return 2;
    }
    std::printf("received %zu bytes from %s into %s\n", bytes.size(), path.toString().c_str(), local.c_str());
    return 0;
}

// The server is asked first what PATH is, because a folder and a file are deleted through
// different calls. A path that does not exist counts as success, so the command can be repeated
// without harm to a script.
int remove(const WebDav::API& api, const std::shared_ptr<WebDav::RequestsSender>& sender, const WebDav::Path& path) {
    if (path.empty() || path.isRoot()) return usageError("rm refuses the server's root folder");
    // Depth 0 asks about PATH itself and not about what a folder holds, so the answer stays small
    // however full the folder is.
    const auto entry =
        sender->performPropFindRequest(path, 0, WebDav::RequestsSender::FILE_PROPERTIES, tools::pollCancel);
    // This has to come before the general error check below, which would turn a missing path into
    // a failed run with status 1.
    if (entry.isError(WebDav::Error::NOT_FOUND)) {
        std::printf("%s does not exist: nothing deleted\n", path.toString().c_str());
        return 0;
    }
    if (entry.isError()) return failed("rm " + path.toString(), *entry.error());
    // PATH counts as a file unless an entry for exactly this path says it is a collection. An
    // entry without a resource type therefore leads to the plain delete, not the recursive one.
    bool folder = false;
    for (const auto& set : *entry.value())
        if (set.path == path && set.common.resourceType &&
            set.common.resourceType->value == WebDav::ResourceType::COLLECTION)
            folder = true;
    const auto deleted = folder ? api.deleteObjectRecursively(path) : api.deleteObject(path);
    if (deleted.isError()) return failed("rm " + path.toString(), *deleted.error());
    std::printf("deleted %s %s\n", folder ? "folder" : "file", path.toString().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && tools::isHelpOption(args[0])) return tools::printUsage(kUsage);
    // Taken before any position is counted: from here on args[0] is BASE-URL and args[1] the
    // command.
    const auto psk = tools::takePskOption(args);
    if (!psk) return usageError(psk.error().message);
    // Three words are the least a command needs (BASE-URL, ls, PATH). The check also guards the
    // indexing of args[0] and args[1] below.
    if (args.size() < 3) return usageError("missing BASE-URL, COMMAND or its arguments");
    const std::string command = args[1];
    const auto target = tools::davTarget(args[0], *psk);
    if (!target) return usageError(target.error().message);
    // The count includes BASE-URL and the command: "URL put LOCAL PATH" is 4, "URL rm PATH" is 3.
    // An unknown command gets 3 here but is refused by name before the count is compared.
    const size_t want = command == "put" || command == "get" ? 4 : 3;
    if (command != "ls" && command != "mkdir" && command != "put" && command != "get" && command != "rm")
        return usageError("unknown command '" + command + "'");
    if (args.size() != want) return usageError("wrong number of arguments for '" + command + "'");

    // Done after the checks of the command line and before any network work, so that a signal
    // during the first request is already taken as a cancel.
    tools::installCancelSignals();
    KXHTTPClientInitGlobal();
    int status = 2;
    {
        // The connection, session, sender and API live in this inner block so that they are
        // destroyed before KXHTTPClientEndGlobal() closes the HTTP client down below.
        const auto connection = tools::connectTo(*target);
        if (!connection) return usageError("cannot set up the WebDAV client");
        const auto session = connection->createTransferSession();
        const auto sender = session->getSender();
        const WebDav::API api(sender, tools::pollCancel);
        // Exactly one of these five matches, as other commands were refused above. Mind the order
        // of the arguments: put has the local file first, get has it last.
        if (command == "ls") status = list(api, WebDav::Path(args[2]));
        if (command == "mkdir") status = makeFolder(api, WebDav::Path(args[2]));
        if (command == "put") status = put(api, args[2], WebDav::Path(args[3]));
        if (command == "get") status = get(api, WebDav::Path(args[2]), args[3]);
        if (command == "rm") status = remove(api, sender, WebDav::Path(args[2]));
    }
    return KXHTTPClientEndGlobal(status);
}
