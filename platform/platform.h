// The few operating-system services that the quiz and its follow-up need. Each platform has
// its own implementation file (platform-posix.cpp, platform-win32.cpp); the build picks one.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Makes standard input read no further than the program consumes, so that whatever the user
// typed ahead is still there for the program started by startBesideSelf. Call it before the
// first read.
void shareInputWithSuccessor();

// Starts the program `programName` (a bare name; the platform adds its executable suffix) that
// lies in the same folder as the running executable, with no arguments, and does not wait for
// it. Everything written so far to the standard streams is flushed first. Whether the start
// succeeded is not reported. Where the platform's way of starting it replaces the running
// process, the call returns only when the start failed.
void startBesideSelf(const char* programName);

// Writes the name of the account that this process runs as into `buffer`, ended by a zero byte.
// `length` holds the capacity of `buffer` in bytes and, on success, is set to the bytes written,
// the zero byte included. Returns false when the account has no name or the name does not fit.
bool userName(char* buffer, std::uint32_t* length);

// Hands a web address to the user's default handler for web addresses and does not wait for
// it. Nothing is printed and failures are not reported.
void openWebAddress(const std::string& address);

// The path of the file `fileName` on the desktop of the user `userName`, the account that this
// process runs as. Windows uses its fixed profile layout, C:\Users\<name>\Desktop. POSIX
// systems take the account's home from the account database and, on XDG desktops (Linux and
// the like), the desktop folder that the user's file manager shows (user-dirs.dirs), else
// <home>/Desktop. Empty when the account has no home; the folder itself is never created.
std::string desktopFilePath(const std::string& userName, const std::string& fileName);

}  // namespace platform
