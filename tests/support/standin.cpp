#include "standin.h"

#include "files.h"
#include "target.h"
#include "texts.h"

namespace mawtest {

fs::path installStandIn(const fs::path& folder) {
    const fs::path installed = folder / ("MAWQUIZ_PART2" + target().exeSuffix);
    fs::copy_file(target().standInFollowUp, installed, fs::copy_options::overwrite_existing);
    return installed;
}

std::string standInRecord(const fs::path& folder, milliseconds within) {
    return waitForFile(standInRecordFile(folder), within);
}

fs::path standInRecordFile(const fs::path& folder) {
    return folder / standin::kRecordFile;
}

void holdStandIn(const fs::path& folder) {
    writeFile(folder / standin::kHoldFile, "");
}

void releaseStandIn(const fs::path& folder) {
    std::error_code ignored;
    fs::remove(folder / standin::kHoldFile, ignored);
}

bool standInHeld(const fs::path& folder) {
    std::error_code ignored;
    return fs::exists(standInRecordFile(folder), ignored) &&
           !fs::exists(folder / standin::kEndedFile, ignored);
}

void installWebHandlerStandIn(const fs::path& folder) {
    // The record lies beside the script, wherever that is: no path is written into it. It is
    // written in one step, so that a reader never sees half of it.
    const fs::path handler = folder / "xdg-open";
    writeFile(handler,
              "#!/bin/sh\n"
              "trap '' PIPE\n"
              "if [ -n \"$MAWQUIZ_HANDLER_TALKS\" ]; then\n"
              "  echo 'stand-in web handler: opening the address'\n"
              "  echo 'stand-in web handler: a warning' >&2\n"
              "fi\n"
              "folder=\"$(dirname \"$0\")\"\n"
              // What it was given to hold: where its standard streams lead, and which other
              // descriptors below 10 are open (the shell keeps its own at 10 and above).
              "streams=''\n"
              "for fd in 0 1 2; do streams=\"$streams$fd: $(readlink /proc/$$/fd/$fd)\n\"; done\n"
              "for fd in 3 4 5 6 7 8 9; do\n"
              "  if [ -e /proc/$$/fd/$fd ]; then streams=\"${streams}open: $fd\n\"; fi\n"
              "done\n"
              "printf '%s' \"$streams\" > \"$folder/xdg-open.streams.tmp\" &&"
              " mv \"$folder/xdg-open.streams.tmp\" \"$folder/xdg-open.streams\"\n"
              "record=\"$folder/xdg-open.record\"\n"
              "{ echo \"arguments: $#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
              " > \"$record.tmp\" && mv \"$record.tmp\" \"$record\"\n");
    fs::permissions(handler, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
}

std::string videoRecord() {
    return standin::recordOf({videoAddress()});
}

}  // namespace mawtest
