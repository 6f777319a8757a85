// SPDX-License-Identifier: MIT
// Whether this is a build with LeakSanitizer (the tests' address-sanitized one, never shipped),
// whose check at exit reads /proc and stops every thread with ptrace: its sandbox leaves both.
#pragma once

namespace tvn {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheckerBuild = true;
#elif defined(__has_feature)
constexpr bool kLeakCheckerBuild = __has_feature(address_sanitizer);
#else
constexpr bool kLeakCheckerBuild = false;
#endif

} // namespace tvn
