// The desktop line of user-dirs.dirs: see user-dirs.h.
#include "user-dirs.h"

namespace platform {

std::string desktopInUserDirsLine(std::string_view line, const std::string& home) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
    constexpr std::string_view kHome = "$HOME";
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
    };
    skipBlanks();
    if (!line.starts_with(kKey)) {
        return {};
    }
    line.remove_prefix(kKey.size());
    skipBlanks();
    if (!line.starts_with('=')) {
        return {};
    }
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with('"')) {
        return {};
    }
    line.remove_prefix(1);

    std::string folder;
    // The name must end here: $HOMEX/a falls through to the slash test and is refused. The size
    // test comes first to keep the index in range.
    if (line.starts_with(kHome) &&
        (line.size() == kHome.size() || line[kHome.size()] == '/' || line[kHome.size()] == '"')) {
        folder = home;
        line.remove_prefix(kHome.size());
    } else if (!line.starts_with('/')) {
        return {};
    }
    bool closed = false;
    while (!line.empty()) {
        const char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        // An escaped quote is added to the folder, since only a bare one closes the value.
        const char named = c == '\\' && !line.empty() ? line.front() : c;
        if (c == '\\') {
            if (line.empty()) {
                return {};
            }
            line.remove_prefix(1);
        }
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be refused.
        if (static_cast<unsigned char>(named) < 0x20 || named == 0x7f) {
            return {};
        }
        folder += named;
    }
    skipBlanks();
    // The folder is empty here when "$HOME" stands alone and home is empty.
    if (!closed || !line.empty() || folder.empty()) {
        return {};
    }
    return folder;
}

}  // namespace platform
