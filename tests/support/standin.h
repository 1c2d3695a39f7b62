// The stand-ins of the tests: a follow-up program that records its start (standin-protocol.h)
// and a web handler, "xdg-open", that records the address it was handed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "standin-protocol.h"

namespace mawtest {

using std::chrono::milliseconds;

// Copies the stand-in follow-up into `folder` under the follow-up's file name; its new path.
std::filesystem::path installStandIn(const std::filesystem::path& folder);
// What the stand-in follow-up recorded in `folder` ("" when it was not started there), waiting
// up to `within` for it to appear.
std::string standInRecord(const std::filesystem::path& folder, milliseconds within);
// The file in which the stand-in follow-up in `folder` records its start.
std::filesystem::path standInRecordFile(const std::filesystem::path& folder);
// The stand-in's own line on standard output, how it records a start with no arguments, and
// its exit code.
inline constexpr std::string_view kStandInBanner = standin::kBanner;
inline const std::string kStandInNoArguments = standin::recordOf({});
inline constexpr int kStandInExitCode = standin::kExitCode;
// Makes the stand-in in `folder` wait, once started, until releaseStandIn is called (or
// standin::kLongestHold has passed).
void holdStandIn(const std::filesystem::path& folder);
void releaseStandIn(const std::filesystem::path& folder);
// Whether the stand-in in `folder` has been started and is still held: it has not ended.
bool standInHeld(const std::filesystem::path& folder);

// Puts the stand-in web handler "xdg-open" into `folder`. It talks on both of its streams, as
// real handlers do, when MAWQUIZ_HANDLER_TALKS is set, then records its arguments, as
// standin::recordOf does, in xdg-open.record beside itself. Before that, it writes in
// xdg-open.streams what it holds: a line "<fd>: <where it leads>" for each standard stream,
// and "open: <fd>" for each other descriptor from 3 to 9 that is open.
void installWebHandlerStandIn(const std::filesystem::path& folder);
// What the stand-in web handler records when it is handed the video (videoAddress(), texts.h).
std::string videoRecord();

}  // namespace mawtest
