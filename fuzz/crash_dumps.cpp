// Crash-dump file names (the dump folder's names are outside input) and the
// crash report's multipart body. The first input byte chooses: even, the rest
// is file names, one a line; odd, the rest is the report's texts and
// attachments. Properties: a name taken as a dump has an id of [0-9A-Za-z_-]
// only and its target name is the name itself and parses back alike; the
// body holds exactly the report's parts, in order, and its length header is
// its length.

#include <map>

#include "common/CrashDumpReporting/CrashDump.h"
#include "common/CrashDumpReporting/CrashDumpSender.h"
#include "fuzz/FuzzSupport.h"

namespace {

void checkName(const std::string& name) {
    const CrashDump dump(name);
    if (dump.state == CrashDump::Unknown) return;
    for (char c : dump.getID())
        fuzz::fuzzCheck(
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_',
            "a dump id holds a character other than [0-9A-Za-z_-]");
    fuzz::fuzzCheck(dump.getTargetName() == name, "a dump's target name is not its file name");
    const CrashDump again(dump.getTargetName());
    fuzz::fuzzCheck(again.state == dump.state && again.getID() == dump.getID(), "a dump's name parses otherwise");
    fuzz::fuzzCheck(dump.state != CrashDump::RawMinidump || CrashDump::isRawDumpId(dump.getID()),
                    "a raw dump's id is not a raw dump id");
}

class Sender final : public CrashDumpReporting::BaseCrashDumpSender {
public:
    void SendCrashDump(const CrashDumpReporting::Bytes&, const CrashDumpReporting::Bytes&,
                       const CrashDumpReporting::Bytes&, const boost::posix_time::ptime&, const std::string&,
                       const std::string&) override {}
    void CancelSendingCrashDump() override {}
};

// The names of the parts of BODY, in order, read as a receiver reads them:
// split at each boundary line, the name from the Content-Disposition line.
std::vector<std::string> partNames(const std::string& body) {
    const std::string delimiter = std::string("--") + CrashDumpReporting::BaseCrashDumpSender::kBoundary;
    std::vector<std::string> names;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        const std::size_t next = body.find(delimiter, at + delimiter.size());
        const std::string part = body.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (part == delimiter + "--\r\n") break;
        const std::size_t name = part.find("; name=\"");
        const std::size_t headEnd = part.find("\r\n\r\n");
        if (name == std::string::npos || headEnd == std::string::npos || name > headEnd) {
            names.push_back("?");
        } else {
            const std::size_t close = part.find('"', name + 8);
            names.push_back(part.substr(name + 8, close - name - 8));
        }
        at = next;
    }
    return names;
}

bool holds(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

void checkBody(fuzz::FuzzInput& input) {
    Sender sender;
    const std::string package = input.piece(40), version = input.piece(40), os = input.piece(40),
                      date = input.piece(40), model = input.piece(40), userId = input.piece(80),
                      contact = input.piece(80), comments = input.piece(300), description = input.piece(300);
    const std::string dump = input.piece(200), logs = input.piece(200), diagnostic = input.rest();
    sender.setContactInfo(contact);
    sender.setDescriptionInfo(comments);
    std::string body;
    std::map<std::string, std::string> headers;
    sender.FillHttpDataAndHeaders(body, headers, package, version, os, date, model, userId,
                                  CrashDumpReporting::Bytes(dump.begin(), dump.end()),
                                  CrashDumpReporting::Bytes(logs.begin(), logs.end()),
                                  CrashDumpReporting::Bytes(diagnostic.begin(), diagnostic.end()), description);
    fuzz::fuzzCheck(headers["Content-Length"] == std::to_string(body.size()), "the length header is wrong");

    // The attachments are archives we make; a boundary inside one is not the texts' fault.
    const std::string boundary = CrashDumpReporting::BaseCrashDumpSender::kBoundary;
    if (holds(dump, boundary) || holds(logs, boundary) || holds(diagnostic, boundary)) return;
    // A text that is nothing but boundaries is no text.
    const auto given = [](const std::string& text) { return !Sender::withoutBoundary(text).empty(); };
    std::vector<std::string> expected{"log"};
    if (given(userId)) expected.push_back("userID");
    if (given(contact)) expected.push_back("contact");
    if (given(comments)) expected.push_back("description");
    for (const char* attachment : {"attachment0", "attachment1", "attachment2"}) expected.push_back(attachment);
    fuzz::fuzzCheck(partNames(body) == expected, "the body's parts are not the report's parts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    if (input.byte() & 1) {
        checkBody(input);
    } else {
        for (const auto& name : fuzz::FuzzInput::lines(input.rest())) checkName(name);
    }
    return 0;
}
