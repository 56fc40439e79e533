#pragma once
// The WebDAV server our command-line tools talk to, as they take it on the
// command line: "[--psk HEX | --psk-file FILE] BASE-URL", where BASE-URL is
// http://HOST:PORT or https://HOST:PORT and https needs the watch's
// pre-shared key. --psk puts the key where every local user can read it (the
// process list); --psk-file reads it from a file (hex text, at most 4 KiB,
// white space around it ignored) and keeps it off the command line.
//
// Guarantees: the argument checks change nothing but what they are given to
// fill (and ARGS, whose option they take off) and answer a fault as an error
// (kArgumentErrorDomain) whose message is for the tool's usage error; nothing
// throws. connectTo() sets up the client the
// sync uses (call KXHTTPClientInitGlobal() first) and does no I/O. One thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/WebDAV/Connection.h"
#include "common/ClientCommon/WebDAV/Types.h"
#include "platform/base/Expected.h"

namespace tools {

// Takes a leading "--psk HEX" or "--psk-file FILE" off ARGS and answers the
// key (lower-case hex); an error when HEX or FILE is missing, FILE cannot be
// read, or the key is not whole pairs of hex digits. Without either option,
// ARGS stays as it is and the answer is "" (no key).
platform::Expected<std::string> takePskOption(std::vector<std::string>& args);

// The connection parameters for BASE and PSK; an error when BASE is neither
// http:// nor https:// or is https:// without a key.
platform::Expected<WebDav::ConnectionParams> davTarget(const std::string& base, const std::string& psk);

// A WebDAV error as our tools print it: "NAME (CODE)", with ", HTTP STATUS"
// when the server answered one, ", no answer" when the watch gave none in time.
std::string davErrorText(const WebDav::Error& error);

// A WebDAV connection to TARGET over the client the sync uses; null when it
// cannot be set up.
std::shared_ptr<WebDav::Connection> connectTo(const WebDav::ConnectionParams& target);

}  // namespace tools
