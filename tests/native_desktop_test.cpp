// Where "no" leaves the result file on Linux: in the desktop folder of the account that the
// follow-up runs as, found from the account database's home and the desktop's user-dirs.dirs,
// as the user's file manager finds it. Each case runs in a private mount namespace with an
// account database of the test's own mounted over /etc/passwd and a folder of the test's own
// mounted over that account's home.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "account-database.h"
#include "accounts.h"
#include "desktop-fixture.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "sandbox.h"
#include "settings.h"
#include "skip.h"
#include "system-calls.h"
#include "tables.h"
#include "texts.h"
#include "tracing.h"
#include "workspace.h"

namespace mawtest {
namespace {

// Where XDG_CONFIG_HOME points.
enum class ConfigHome { Unset, Absolute, Relative };

// What lies at <home>/.config/user-dirs.dirs: a file with the case's text, or something
// hostile in its place that must neither block nor exhaust the program. A FIFO holding a line
// has the case's text written into it by a writer that waits for a reader to open it.
enum class UserDirsKind { File, Fifo, FifoHoldingALine, LinkToDevZero };

// A file outside every desktop that no run may change: a value cut short at a NUL names it.
constexpr std::string_view kVictim = "{ws}/victim.txt";
constexpr std::string_view kVictimContent = "a file that the follow-up must never write\n";

// One case. In its texts "{home}" stands for the account's home as the program sees it and
// "{ws}" for the workspace.
struct DesktopCase {
    const char* name;
    TestAccount account;
    // The content of <home>/.config/user-dirs.dirs; none when empty.
    std::string userDirs = "";
    UserDirsKind userDirsKind = UserDirsKind::File;
    ConfigHome configHome = ConfigHome::Unset;
    // The content of user-dirs.dirs in the folder that XDG_CONFIG_HOME names.
    std::string configHomeUserDirs = "";
    // The folders there are before the run.
    std::vector<std::string> folders;
    // The folder that must receive the result file; none, and an error, when empty.
    std::string desktop;
};

// The most that a run may take of memory where a file could make it grow without end.
constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;

class DesktopLocation : public DesktopFixture, public ::testing::WithParamInterface<DesktopCase> {};

// The case's folders and user-dirs.dirs files, and XDG_CONFIG_HOME in `launch`.
void arrange(const DesktopFixture& test, const DesktopCase& row, Launch& launch) {
    const TestAccount& account = row.account;
    const Workspace& workspace = test.workspace;
    for (const std::string& folder : row.folders) {
        test.makeFolder(account, test.outside(folder));
    }
    const fs::path config = workspace.home() / ".config";
    switch (row.userDirsKind) {
        case UserDirsKind::File:
            if (!row.userDirs.empty()) {
                test.makeFolder(account, config);
                writeFile(config / "user-dirs.dirs", test.inside(account, row.userDirs));
            }
            break;
        case UserDirsKind::Fifo:
        case UserDirsKind::FifoHoldingALine:
            test.makeFolder(account, config);
            ASSERT_EQ(makeSpecialFile(config / "user-dirs.dirs", SpecialFile::Fifo), "");
            break;
        case UserDirsKind::LinkToDevZero:
            test.makeFolder(account, config);
            ASSERT_EQ(makeSpecialFile(config / "user-dirs.dirs", SpecialFile::LinkToDevZero), "");
            // Were it read to its end, the run would fail at this bound rather than swap. (A
            // sanitizer's shadow memory takes more address space than any bound would allow.)
#ifndef MAWQUIZ_SANITIZED
            launch.memoryLimit = kMemoryLimit;
#endif
            break;
    }
    switch (row.configHome) {
        case ConfigHome::Unset:
            break;
        case ConfigHome::Absolute:
            test.makeFolder(account, workspace.root / "config");
            writeFile(workspace.root / "config/user-dirs.dirs",
                      test.inside(account, row.configHomeUserDirs));
            setEnvironment(launch, "XDG_CONFIG_HOME", (workspace.root / "config").string());
            break;
        case ConfigHome::Relative:
            // Relative to the working directory, where a relative path would lead.
            fs::create_directories(workspace.cwd() / "config");
            writeFile(workspace.cwd() / "config/user-dirs.dirs",
                      test.inside(account, row.configHomeUserDirs));
            setEnvironment(launch, "XDG_CONFIG_HOME", "config");
            break;
    }
}

// What the run must have said and done: the file in the case's desktop, or the error.
void expectOutcome(const DesktopFixture& test, const DesktopCase& row, const Outcome& outcome) {
    const std::string prompt = greetingAndQuestion(row.account.name);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    std::vector<fs::path> expectedFiles;
    if (row.desktop.empty()) {
        EXPECT_EQ(outcome.out, prompt) << describe(outcome);
        EXPECT_EQ(outcome.err, kResultNotCreated);
        EXPECT_EQ(outcome.exitCode, 1);
    } else {
        EXPECT_EQ(outcome.out, prompt + std::string(kCheckDesktop)) << describe(outcome);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exitCode, 0);
        const fs::path file = test.outside(row.desktop) / "QuizResult.txt";
        EXPECT_EQ(readFile(file), kResultLine);
        expectedFiles.push_back(file);
        EXPECT_TRUE(std::find(row.folders.begin(), row.folders.end(), row.desktop) !=
                    row.folders.end())
            << "the case names a desktop that it does not make";
    }
#ifndef MAWQUIZ_SANITIZED
    if (row.userDirsKind == UserDirsKind::LinkToDevZero) {
        // Read without a bound, the endless file would take memory up to the limit.
        EXPECT_LT(outcome.peakMemoryKiB, 32 * 1024) << "KiB at the peak";
    }
#endif
    // Nowhere else, no folder made on the way, and the file outside untouched.
    EXPECT_EQ(test.resultFiles(), expectedFiles);
    EXPECT_EQ(readFile(test.outside(std::string(kVictim))), kVictimContent);
}

// Writes `text` into the FIFO `fifo` as soon as a reader has opened it, and closes it again: the
// reader then finds the text in the FIFO and, once it has read it, the end.
std::thread writeOnceOpened(const fs::path& fifo, const std::string& text) {
    ignoreSigpipe();
    return std::thread([fifo, text] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
            ::close(fd);
        }
    });
}

// Ends the writer: one that still waits for a reader (the program never opened the FIFO) is
// given one.
void endWriter(const fs::path& fifo, std::thread& writer) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (fd >= 0) {
        ::close(fd);
    }
}

TEST_P(DesktopLocation, NoWritesTheResultFileIntoTheAccountsDesktop) {
    const DesktopCase& row = GetParam();
    Launch launch = launchAs(row.account);
    launch.timeout = milliseconds(10000);
    writeFile(outside(std::string(kVictim)), std::string(kVictimContent));
    arrange(*this, row, launch);
    if (row.userDirsKind != UserDirsKind::FifoHoldingALine) {
        expectOutcome(*this, row, run(launch));
        return;
    }
    // A read of the FIFO, were there one, is held for half a second, so that the writer, let
    // go by the open, has put the line in and gone by then: the line would be read to its end.
    MAWTEST_REQUIRE(straceUnavailable());
    const fs::path fifo = workspace.home() / ".config/user-dirs.dirs";
    const std::string seen = (homeOf(row.account) / ".config/user-dirs.dirs").string();
    std::thread writer = writeOnceOpened(fifo, inside(row.account, row.userDirs));
    const Outcome outcome = run(injectedAt(launch, "read", 1, "delay_enter=500000", {"-P", seen}));
    endWriter(fifo, writer);
    expectOutcome(*this, row, outcome);
}

// What xdg-user-dirs writes on a German desktop, the desktop line aside.
const std::string kUserDirsHeader =
    "# This file is written by xdg-user-dirs-update\n"
    "# If you want to change or add directories, just edit the line you're\n"
    "# interested in. All local changes will be retained on the next run.\n"
    "# Format is XDG_xxx_DIR=\"$HOME/yyy\", where yyy is a shell-escaped\n"
    "# homedir-relative path, or XDG_xxx_DIR=\"/yyy\", where /yyy is an\n"
    "# absolute path. No other format is supported.\n"
    "# \n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n";

// Lines that name no desktop, each with a folder that a wrong reading would pick.
const std::string kIgnoredLines =
    "# XDG_DESKTOP_DIR=\"$HOME/Comment\"\n"
    "  # XDG_DESKTOP_DIR=\"$HOME/Comment\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_DESKTOP_DIRS=\"$HOME/Plural\"\n"
    "XDG_DESKTOP_DIR=\"Relative\"\n"
    "XDG_DESKTOP_DIR=\"~/Tilde\"\n"
    "XDG_DESKTOP_DIR=$HOME/Unquoted\n"
    "XDG_DESKTOP_DIR=\"$HOME/Unterminated\n"
    "XDG_DESKTOP_DIR=\"$HOMEWORK\"\n"
    "XDG_DESKTOP_DIR=\"$HOME/Trailing\" and more\n"
    "XDG_DESKTOP_DIR=\"\"\n"
    "XDG_DESKTOP_DIR\n"
    "export XDG_DESKTOP_DIR=\"$HOME/Exported\"\n";
const std::vector<std::string> kIgnoredLinesFolders = {
    "{home}/Comment",  "{home}/Downloads",  "{home}/Plural",   "{home}/Relative",
    "{home}/~/Tilde",  "{home}/Unquoted",   "{home}/Trailing", "{home}/Unterminated",
    "{home}/Exported", "{ws}/cwd/Relative", "{home}/Desktop",
};

// A desktop line that the size rows put at the very end of the file.
constexpr std::string_view kSchreibtischLine = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";

// Comment lines, then `last`: `size` bytes in all.
std::string paddedToSize(std::string_view last, std::size_t size) {
    std::string text;
    while (text.size() + last.size() < size) {
        const std::size_t room = size - last.size() - text.size();
        const std::size_t line = std::min<std::size_t>(room, 80);
        text += std::string(line - 1, '#') + "\n";
    }
    return text + std::string(last);
}

std::vector<std::string> with(std::vector<std::string> folders,
                              std::initializer_list<std::string> more) {
    folders.insert(folders.end(), more);
    return folders;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopLocation,
    ::testing::Values(
        DesktopCase{.name = "RootsHome",
                    .account = kRoot,
                    .folders = {"{home}/Desktop"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "AHomeOutsideTheHomeFolder",
                    .account = kElsewhere,
                    .folders = {"{home}/Desktop"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "ALocalizedDesktop",
                    .account = kElsewhere,
                    .userDirs = kUserDirsHeader + "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch"},
                    .desktop = "{home}/Schreibtisch"},
        DesktopCase{.name = "ALocalizedDesktopOfRoot",
                    .account = kRoot,
                    .userDirs = kUserDirsHeader + "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
                    .folders = {"{home}/Desktop", "{home}/Bureau"},
                    .desktop = "{home}/Bureau"},
        DesktopCase{.name = "AnAbsolutePathWithABlank",
                    .account = kElsewhere,
                    .userDirs = "XDG_DESKTOP_DIR=\"{ws}/shared drive/Mon Bureau/\"\n",
                    .folders = {"{home}/Desktop", "{ws}/shared drive/Mon Bureau"},
                    .desktop = "{ws}/shared drive/Mon Bureau"},
        DesktopCase{.name = "BlanksAroundTheEqualsSignAndQuotedCharacters",
                    .account = kElsewhere,
                    .userDirs = "  XDG_DESKTOP_DIR \t= \"$HOME/Le \\\"Bureau\\\" \\\\ \\$x\"  \n",
                    .folders = {"{home}/Desktop", "{home}/Le \"Bureau\" \\ $x"},
                    .desktop = "{home}/Le \"Bureau\" \\ $x"},
        DesktopCase{.name = "TheHomeItself",
                    .account = kElsewhere,
                    .userDirs = "XDG_DESKTOP_DIR=\"$HOME/\"\n",
                    .folders = {"{home}/Desktop", "{home}"},
                    .desktop = "{home}"},
        DesktopCase{.name = "XdgConfigHomeSet",
                    .account = kElsewhere,
                    .userDirs = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                    .configHome = ConfigHome::Absolute,
                    .configHomeUserDirs = "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n",
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch", "{home}/Escritorio"},
                    .desktop = "{home}/Escritorio"},
        DesktopCase{.name = "XdgConfigHomeSetWithoutTheFile",
                    .account = kElsewhere,
                    .userDirs = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                    .configHome = ConfigHome::Absolute,
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "XdgConfigHomeRelativeIsIgnored",
                    .account = kElsewhere,
                    .userDirs = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                    .configHome = ConfigHome::Relative,
                    .configHomeUserDirs = "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n",
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch", "{home}/Escritorio"},
                    .desktop = "{home}/Schreibtisch"},
        DesktopCase{.name = "LinesThatMustBeIgnoredAndTheLastValidLineWins",
                    .account = kElsewhere,
                    .userDirs = "XDG_DESKTOP_DIR=\"$HOME/Old\"\n"
                                "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n" +
                                kIgnoredLines,
                    .folders = with(kIgnoredLinesFolders, {"{home}/Old", "{home}/Escritorio"}),
                    .desktop = "{home}/Escritorio"},
        DesktopCase{.name = "OnlyLinesThatMustBeIgnored",
                    .account = kElsewhere,
                    .userDirs = kIgnoredLines,
                    .folders = kIgnoredLinesFolders,
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "AnUnreadableUserDirsFile",
                    .account = kElsewhere,
                    .folders = {"{home}/Desktop", "{home}/.config/user-dirs.dirs"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "ANamedDesktopThatDoesNotExist",
                    .account = kElsewhere,
                    .userDirs = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                    .folders = {"{home}/Desktop"},
                    .desktop = ""},
        DesktopCase{.name = "NoDesktopAtAll", .account = kRoot, .folders = {}, .desktop = ""},
        // Hostile or odd user-dirs.dirs files: none blocks, none exhausts memory, and a file
        // that is not a plain small text file leaves the home's Desktop.
        DesktopCase{.name = "UserDirsIsAFifo",
                    .account = kElsewhere,
                    .userDirsKind = UserDirsKind::Fifo,
                    .folders = {"{home}/Desktop"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "UserDirsIsAFifoHoldingADesktopLine",
                    .account = kElsewhere,
                    .userDirs = std::string(kSchreibtischLine),
                    .userDirsKind = UserDirsKind::FifoHoldingALine,
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "UserDirsIsALinkToDevZero",
                    .account = kElsewhere,
                    .userDirsKind = UserDirsKind::LinkToDevZero,
                    .folders = {"{home}/Desktop"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "UserDirsOverItsSizeLimit",
                    .account = kElsewhere,
                    .userDirs = std::string(kLargestUserDirs, '#') +
                                "\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch"},
                    .desktop = "{home}/Desktop"},
        // The limit itself: a file of exactly 64 KiB is read to its last line, and one byte
        // more is not read at all.
        DesktopCase{.name = "UserDirsOfExactlyItsSizeLimit",
                    .account = kElsewhere,
                    .userDirs = paddedToSize(kSchreibtischLine, kLargestUserDirs),
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch"},
                    .desktop = "{home}/Schreibtisch"},
        DesktopCase{.name = "UserDirsOneByteOverItsSizeLimit",
                    .account = kElsewhere,
                    .userDirs = paddedToSize(kSchreibtischLine, kLargestUserDirs + 1),
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "UserDirsWithWindowsLineEnds",
                    .account = kElsewhere,
                    .userDirs = "# written on Windows\r\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\r\n"
                                "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\r\n",
                    .folders = {"{home}/Desktop", "{home}/Schreibtisch"},
                    .desktop = "{home}/Schreibtisch"},
        DesktopCase{.name = "AValueCutShortByANul",
                    .account = kElsewhere,
                    .userDirs = std::string("XDG_DESKTOP_DIR=\"{ws}/victim.txt\0/x\"\n", 37),
                    .folders = {"{home}/Desktop"},
                    .desktop = "{home}/Desktop"},
        DesktopCase{.name = "AValueWithAControlCharacter",
                    .account = kElsewhere,
                    .userDirs = "XDG_DESKTOP_DIR=\"$HOME/Schreib\x01tisch\"\n"
                                "XDG_DESKTOP_DIR=\"$HOME/Bu\\\x1f"
                                "reau\"\n",
                    .folders = {"{home}/Desktop", "{home}/Schreib\x01tisch",
                                "{home}/Bu\x1f"
                                "reau"},
                    .desktop = "{home}/Desktop"}),
    ByName());

// A read of user-dirs.dirs that fails once, as strace makes it fail.
struct ReadFaultCase {
    const char* name;
    const char* error;    // what the first read of the file returns
    const char* desktop;  // where the result file must go
};

class UserDirsReadFault : public DesktopFixture,
                          public ::testing::WithParamInterface<ReadFaultCase> {};

// A read that fails leaves nothing of the file: the home's Desktop. A read cut short by a
// signal is made again, and the file's desktop counts.
TEST_P(UserDirsReadFault, DecidesTheDesktop) {
    MAWTEST_REQUIRE(straceUnavailable());
    const ReadFaultCase& row = GetParam();
    Launch launch = launchAs(kElsewhere);
    launch.timeout = milliseconds(10000);
    for (const char* folder : {"Desktop", "Schreibtisch", ".config"}) {
        makeFolder(kElsewhere, workspace.home() / folder);
    }
    writeFile(workspace.home() / ".config/user-dirs.dirs", std::string(kSchreibtischLine));
    const std::string userDirs = (homeOf(kElsewhere) / ".config/user-dirs.dirs").string();
    launch = injectedAt(launch, "read", 1, std::string("error=") + row.error, {"-P", userDirs});
    const Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    EXPECT_EQ(outcome.out, greetingAndQuestion(kElsewhere.name) + std::string(kCheckDesktop))
        << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(resultFiles(),
              std::vector<fs::path>{workspace.home() / row.desktop / "QuizResult.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, UserDirsReadFault,
                         ::testing::Values(ReadFaultCase{"AnIoError", "EIO", "Desktop"},
                                           ReadFaultCase{"AnInterruptedRead", "EINTR",
                                                         "Schreibtisch"}),
                         ByName());

// A home that is not an absolute path (none at all, or a relative one, which would lead
// wherever the run was started) gives no desktop: the error, and nothing written anywhere.
struct UnusableHomeCase {
    const char* name;
    const char* home;  // the account's home in the account database
};

class UnusableHome : public DesktopFixture,
                     public ::testing::WithParamInterface<UnusableHomeCase> {};

TEST_P(UnusableHome, IsAnErrorAndWritesNothing) {
    const auto& [name, home] = GetParam();
    Launch launch = launchAs(kElsewhere);
    // The account database again, the account's home changed.
    const fs::path passwd = accountDatabase(workspace);
    std::string entries = readFile(passwd);
    const std::string from = std::string(":Quiz Taker:") + homeOf(kElsewhere).string() + ":";
    const std::size_t at = entries.find(from);
    ASSERT_NE(at, std::string::npos) << entries;
    entries.replace(at, from.size(), std::string(":Quiz Taker:") + home + ":");
    writeFile(passwd, entries);
    makeFolder(kElsewhere, workspace.home() / "Desktop");
    // Where a relative home would lead, from the run's working folder.
    makeFolder(kElsewhere, workspace.cwd() / "var/home/quizzer/Desktop");
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, greetingAndQuestion(kElsewhere.name))
        << name << ": " << describe(outcome);
    EXPECT_EQ(outcome.err, kResultNotCreated);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(resultFiles(), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableHome,
                         ::testing::Values(UnusableHomeCase{"NoHome", ""},
                                           UnusableHomeCase{"ARelativeHome", "var/home/quizzer"}),
                         ByName());

}  // namespace
}  // namespace mawtest
