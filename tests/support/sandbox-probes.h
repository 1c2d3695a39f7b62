// Whether the fence (sandbox.h) can be had on this machine, each part of it found out once by a
// child started in it.
#pragma once

#include <string>

namespace mawtest {

// Why a Sandbox with a private home cannot be had on this machine; empty when it can.
std::string privateHomeUnavailable();
// Why a child cannot be run under a user id other than the test's own; empty when it can.
std::string otherUserUnavailable();
// Why enterSubordinateIds (sandbox.h) cannot succeed here (no subordinate ids, no uidmap, no
// user namespaces), with what to install or configure; empty when it can, and as root.
std::string subordinateIdsUnavailable();

}  // namespace mawtest
