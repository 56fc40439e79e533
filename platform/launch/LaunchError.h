#pragma once
// The errors of platform/launch: domain "platform.Launch".

namespace platform {

inline constexpr const char* kLaunchErrorDomain = "platform.Launch";

}  // namespace platform
