// The desktop line of an XDG user-dirs.dirs file (~/.config/user-dirs.dirs), as xdg-user-dirs
// writes it and the user's file manager reads it. POSIX only: the POSIX platform layer uses it
// to find the desktop folder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folder that the XDG_DESKTOP_DIR line `line` (without its line end) names, with `home`
// standing for $HOME: XDG_DESKTOP_DIR="$HOME/..." or XDG_DESKTOP_DIR="/absolute/path", with
// blanks allowed around the equals sign and a backslash quoting the character after it. Empty
// when the line is anything else: a comment, another key, a relative path, a malformed value, a
// value with a control character (a NUL would cut the path short).
std::string desktopInUserDirsLine(std::string_view line, const std::string& home);

}  // namespace platform
