// The few operating-system services that the quiz and its follow-up need. Each platform has
// its own implementation file (platform-posix.cpp, platform-win32.cpp), and its save of a file
// one of its own beside it (save-posix.cpp, save-win32.cpp); the build picks them.
//
// Text crosses this interface in UTF-8: names, paths and output alike. Each platform turns it
// into what its own services take (UTF-16 on Windows, bytes on POSIX).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- The quiz ----

// Makes standard input read no further than the program consumes, so that whatever the user
// typed ahead is still there for the program started by startBesideSelf. Call it before the
// first read.
void shareInputWithSuccessor();

// Starts the program `programName` (a bare name; the platform adds its executable suffix) that
// lies in the same folder as the running executable, whatever that folder is called, with no
// arguments, and does not wait for it. Everything written so far to the standard streams is
// flushed first. Where the platform's way of starting it replaces the running process (POSIX),
// the call returns only when the start failed. Returns true when the program was started;
// otherwise false, with `reason` set to the system's own words for why (as strerror or the
// system's message for its error code gives them, in UTF-8, with no line end). A start counts as
// made once the system took it: what the Windows shell then does with an entry of that name that
// it can open (a folder, say) is the shell's choice.
bool startBesideSelf(const char* programName, std::string* reason);

// ---- The follow-up ----

// Writes the name of the account that this process runs as into `buffer`, in UTF-8, ended by a
// zero byte. `length` holds the capacity of `buffer` in bytes and, on success, is set to the
// bytes written, the zero byte included. Returns false when the account has no name or the name
// does not fit.
bool userName(char* buffer, std::uint32_t* length);

// Writes the UTF-8 `text` to standard output, behind whatever std::cout has written so far. A
// console shows the text's own characters, whatever its code page; a pipe or a file gets the
// UTF-8 bytes as they are.
void writeOutput(std::string_view text);

// Hands a web address to the user's default handler for web addresses and does not wait for
// it. Nothing is printed. Returns false when the handler could not be started; what the handler
// does once started (a browser that is not set up, say) is its own affair.
bool openWebAddress(const std::string& address);

// The desktop folder of the account that this process runs as: on Windows the desktop folder
// that Explorer shows (wherever it has been redirected), on POSIX systems the account's home
// from the account database and, on XDG desktops (Linux and the like), the desktop folder that
// the user's file manager shows (user-dirs.dirs), else <home>/Desktop. Empty when no such folder
// can be had; the folder itself is never created.
std::string desktopFolder();

// How replaceFile ended.
enum class FileSave {
    saved,       // the file holds the text
    notCreated,  // the folder is missing, or no new file could be made in it and no old file
                 // opened to be written in place
    notWritten,  // the text could not be written out in full, or put in place
};

// Replaces the file `fileName` in `folder` (UTF-8 both) with `text`, whose lines end in "\n"
// (written as the platform's text files end them: CR LF on Windows), the way a careful editor
// saves. Where no file was, or where a new file can be the old one exactly, the text goes into a
// new file of its own beside the old one, is flushed to the disk, and only then takes the name;
// until then the old file stays as it was. On POSIX "exactly" means the old owner (the saver's
// own, or given by root), group, permission bits and every extended attribute that the saver
// can see, ACL included, checked before the text is written and again after the flush; the new
// file is open to its owner alone until then. Everywhere else on POSIX (where no new file can be
// made too) the old file is written in place, its room reserved first, and keeps all of that; one
// with more than one name is then left alone (notCreated). Whatever lies at the name that is not a
// regular file (a link, dangling or not, a special file) is replaced, never written through; a
// folder at the name, or a file there that the user may not write, is left alone (notCreated). On
// Windows the new file always takes the name. A new file, where none was, gets the permissions that
// any new file of the user gets. On failure nothing of the new file is left.
//
// The end of the run waits for the save: on POSIX every signal that can be blocked, SIGXFSZ
// included, is held from the new file's creation, or the old file's open, until the save is
// over or undone, and then acts as it would have; a file size limit is a failed write (notWritten),
// not the end of the run, its own SIGXFSZ taken back. On Windows a Ctrl+C or Ctrl+Break is held the
// same way, and a closed console window waits for the save within the few seconds that Windows
// allows. Under Wine a SIGQUIT that Wine hands to the saving thread ends that thread, and the run
// with status 131, the new file removed; one that it hands to the watcher of the save ends the
// watcher alone, and the save goes on. Whatever ends the run, the name holds the old text or the
// new, whole; only a kill that cannot be held (SIGKILL, a power cut) can leave the new file behind,
// under its hidden name "." + fileName + ".<pid>-<stamp>-<n>", or, in place, an I/O error once
// writing began, or such a kill, the new text over the start of the old.
FileSave replaceFile(const std::string& folder, const std::string& fileName, std::string_view text);

// When the program runs in a console window of its own, which closes the moment the program
// ends, writes "Press Enter to close this window..." and waits for Enter, so that the user can
// read the last line. Keys typed before this call do not count. Does nothing anywhere else: in
// a console that another program (a shell) shares, with redirected streams, or in a terminal,
// which outlives its programs.
void keepOwnWindowReadable();

}  // namespace platform
