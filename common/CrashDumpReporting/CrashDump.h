#pragma once
// The name of a dump file in the crash-dump folder, parsed.
//
// A dump's state is the suffix of its file name: ".dmp" raw (written by the
// crash handler, named by a dashed upper-case UUID), ".p" pending, ".a"
// approved, ".s" sent (named "SECONDS-TAG-GUID" by the store). The folder is
// shared and its names are outside input: a name of any other form (other
// characters, a leading zero, an over-long tag, a stray file, a sub-folder)
// parses with state -1 and is never counted, moved, archived, sent or
// deleted by state. So every id the store hands on is made of [0-9A-Za-z_-]
// only and is safe as a path component and as a program argument.
//
// Value class: copyable, no shared state, nothing throws.

#include <string>

class CrashDump {
public:
    enum CrashDumpFileState { Unknown = -1, RawMinidump = 0, Pending = 1, Approved = 2, Sended = 3 };

    CrashDump() = default;
    explicit CrashDump(const std::string& fileName) { Initialize(fileName); }

    // For a raw dump the dashed UUID; otherwise "SECONDS-TAG-GUID" (the base name).
    std::string getID() const;
    // The file's name under the dump's current state (the id alone for state -1).
    std::string getTargetName() const;

    std::string baseName, tag, timestamp, guid, fileName;
    CrashDumpFileState state = Unknown;

    // Whether TEXT is a raw dump's id: a UUID of upper-case hexadecimal digits with four dashes.
    static bool isRawDumpId(const std::string& text);
    // Whether TEXT is an adopted dump's id: seconds (no leading zero), a tag of
    // 1 to 32 letters, digits or "_", and 32 upper-case hexadecimal digits.
    static bool isAdoptedDumpId(const std::string& text);

private:
    void Initialize(const std::string& fileName);
};

inline constexpr const char* kFileSuffix[] = {".dmp", ".p", ".a", ".s"};
inline constexpr const char* kDumpFileNameDelimeter = "-";
inline constexpr const char* kLogsPath = "logs";
inline constexpr const char* kDescriptionPath = "description";
inline constexpr const char* kDiagnosticLogsPath = "diagnostic";
inline constexpr const char* kCompressedDumpsPath = "dumps";
inline constexpr const char* kDefaultTagName = "undefined";
inline constexpr const char* kMinidumpLostTagName = "undefined";
inline constexpr const char* kDefaultDescription = "Unknown";
