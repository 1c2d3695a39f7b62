// Lines of user-dirs.dirs and the desktop folder that each names for the home "/home/u": the
// table of the parser's unit test, and the seeds of its fuzz target's corpus.
#pragma once

#include <string_view>

namespace mawtest {

// The home that every case's "$HOME" stands for.
constexpr std::string_view kUserDirsHome = "/home/u";

struct UserDirsCase {
    std::string_view name;
    std::string_view line;    // one line, without its line end
    std::string_view folder;  // what the line names; empty when it names none
};

using namespace std::string_view_literals;

constexpr UserDirsCase kUserDirsCases[] = {
    // What xdg-user-dirs writes, and what a user may write by hand.
    {"InTheHome", R"(XDG_DESKTOP_DIR="$HOME/Desktop")", "/home/u/Desktop"},
    {"Localized", R"(XDG_DESKTOP_DIR="$HOME/Schreibtisch")", "/home/u/Schreibtisch"},
    {"Deeper", R"(XDG_DESKTOP_DIR="$HOME/a/b c/d")", "/home/u/a/b c/d"},
    {"TheHomeItself", R"(XDG_DESKTOP_DIR="$HOME")", "/home/u"},
    {"TheHomeWithASlash", R"(XDG_DESKTOP_DIR="$HOME/")", "/home/u/"},
    {"Absolute", R"(XDG_DESKTOP_DIR="/srv/shared drive/Mon Bureau/")",
     "/srv/shared drive/Mon Bureau/"},
    {"TheRoot", R"(XDG_DESKTOP_DIR="/")", "/"},
    {"BlanksAround", "  XDG_DESKTOP_DIR \t= \t\"$HOME/Bureau\" \t", "/home/u/Bureau"},
    {"QuotedCharacters", R"(XDG_DESKTOP_DIR="$HOME/Le \"Bureau\" \\ \$x")",
     R"(/home/u/Le "Bureau" \ $x)"},
    {"AQuotedSlashStartsNoPath", R"(XDG_DESKTOP_DIR="\/abs")", ""},
    {"HomeInsideThePath", R"(XDG_DESKTOP_DIR="/data/$HOME")", "/data/$HOME"},
    {"BytesAbove127", "XDG_DESKTOP_DIR=\"$HOME/\xc3\xa9\xe7\x8e\x8b\"",
     "/home/u/\xc3\xa9\xe7\x8e\x8b"},
    // Lines that name no desktop.
    {"Empty", "", ""},
    {"Blanks", " \t ", ""},
    {"AComment", R"(# XDG_DESKTOP_DIR="$HOME/Comment")", ""},
    {"AnIndentedComment", R"(  # XDG_DESKTOP_DIR="$HOME/Comment")", ""},
    {"AnotherKey", R"(XDG_DOWNLOAD_DIR="$HOME/Downloads")", ""},
    {"ALongerKey", R"(XDG_DESKTOP_DIRS="$HOME/Plural")", ""},
    {"TheKeyAlone", "XDG_DESKTOP_DIR", ""},
    {"NoEqualsSign", R"(XDG_DESKTOP_DIR "$HOME/Desktop")", ""},
    {"NothingAfterTheEqualsSign", "XDG_DESKTOP_DIR=", ""},
    {"Exported", R"(export XDG_DESKTOP_DIR="$HOME/Exported")", ""},
    {"Relative", R"(XDG_DESKTOP_DIR="Relative")", ""},
    {"Tilde", R"(XDG_DESKTOP_DIR="~/Tilde")", ""},
    {"Unquoted", "XDG_DESKTOP_DIR=$HOME/Unquoted", ""},
    {"Unterminated", R"(XDG_DESKTOP_DIR="$HOME/Unterminated)", ""},
    {"TheHomeUnterminated", R"(XDG_DESKTOP_DIR="$HOME)", ""},
    {"AnotherVariable", R"(XDG_DESKTOP_DIR="$HOMEWORK")", ""},
    {"TheHomeAsAName", R"(XDG_DESKTOP_DIR="$HOME-x")", ""},
    {"TrailingWords", R"(XDG_DESKTOP_DIR="$HOME/Trailing" and more)", ""},
    {"EmptyValue", R"(XDG_DESKTOP_DIR="")", ""},
    {"ABackslashAtTheEnd", R"(XDG_DESKTOP_DIR="$HOME/x\)", ""},
    {"AControlCharacter", "XDG_DESKTOP_DIR=\"$HOME/Schreib\x01tisch\"", ""},
    {"AQuotedControlCharacter", "XDG_DESKTOP_DIR=\"$HOME/Bu\\\x1freau\"", ""},
    {"ADelete", "XDG_DESKTOP_DIR=\"$HOME/a\x7f\"", ""},
    {"ACarriageReturnLeft", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\r", ""},
    {"ACarriageReturnInside", "XDG_DESKTOP_DIR=\"$HOME/Desk\rtop\"", ""},
    {"ANul", "XDG_DESKTOP_DIR=\"/home/u/victim.txt\0/x\""sv, ""},
    {"ANulAfterTheValue", "XDG_DESKTOP_DIR=\"/x\"\0"sv, ""},
};

}  // namespace mawtest
