#pragma once
// The errors of platform/launch: domain "platform.Launch".

namespace platform {

inline constexpr const char* kLaunchErrorDomain = "platform.Launch";
// A process's file under /proc (or its executable's link) cannot be read:
// the process has gone, or it is not ours to read.
inline constexpr int kLaunchProcUnreadable = 4;

}  // namespace platform
