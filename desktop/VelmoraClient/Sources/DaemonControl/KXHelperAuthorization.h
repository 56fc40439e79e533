#pragma once
// The authorisation that the client hands to VelmoraDaemonHelper. Both sides
// put their polkit questions through platform::PolkitAuthority.
//
// Design. polkit decides who holds the right "com.korvex.velmorad.RecoveryRight"
// (an action in com.korvex.velmorad.policy, "auth_admin_keep": an answer
// granted after the password is kept for that process, or polkit's choice
// for its login session, for a few minutes).
//   1. The client asks polkit whether ITS OWN process (pid, start time, uid)
//      holds the right, allowing user interaction: this shows the password
//      dialog when needed.
//   2. It writes the 32-byte external form to the tool's standard input:
//        bytes  0..3   magic "KXA1"
//        bytes  4..7   process id of the client (little endian)
//        bytes  8..15  its start time in clock ticks after boot (little endian)
//        bytes 16..31  16 random bytes from getrandom()
//   3. The tool refuses a form that is short, has another magic, or does not
//      name its real parent: the pid must be getppid(), the start time that
//      of the live parent (so a form from an ended process whose id was
//      reused, or from any other process, fails), and the parent's real and
//      effective user must be the tool's real user. Then it asks polkit
//      itself, without interaction, whether that parent process holds the
//      right. Only a yes lets it act.
// The bytes therefore carry no power: forging them for another process, or
// replaying a form taken from another (or an ended) process, is refused by
// the binding; a form for the caller's own process is only as good as
// polkit's current answer for that process. The random part keeps two forms
// from being equal and is never trusted.

#include <array>
#include <cstdint>
#include <optional>
#include <sys/types.h>

struct KXHelperAuthorizationForm {
    static constexpr size_t kSize = 32;

    pid_t pid = 0;
    unsigned long long startTime = 0;
    std::array<uint8_t, 16> token{};

    // The form for the calling process, or nothing when /proc cannot tell its
    // start time or no random bytes are available.
    static std::optional<KXHelperAuthorizationForm> forCurrentProcess();
    std::array<uint8_t, kSize> externalForm() const;
    // Nothing for fewer than 32 bytes or another magic.
    static std::optional<KXHelperAuthorizationForm> fromExternalForm(const uint8_t* bytes, size_t length);
};

// The right the service commands need.
inline constexpr const char* kKXRecoveryRightName = "com.korvex.velmorad.RecoveryRight";
