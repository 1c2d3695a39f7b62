// The save of the result file caught at each of its steps, on each of its two paths: a new file
// that takes the name (the folder's open, the look at the old file, the new file's creation, its
// group, its mode, the write, the flush, the close, the rename and the folder's flush) and the
// old file written in place (its open for writing, the reservation of room, the write, the cut
// to length, the flush, the close). Each step is made to fail in turn, or is met by a signal, or
// is stretched so that the new file can be looked at before its text is in it. strace stops the
// follow-up at the named call itself, so nothing here races the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "account-database.h"
#include "accounts.h"
#include "desktop-fixture.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "proc.h"
#include "run.h"
#include "sandbox-probes.h"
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

constexpr std::string_view kOldText = "an earlier result, which stays whole\n";
// The hidden name of the new file until it takes the name: ".QuizResult.txt.<pid>-<stamp>-<n>".
constexpr std::string_view kPartialPrefix = ".QuizResult.txt.";

// A step of the save as a run's system calls show it: the call, and which of its invocations
// (counted from 1, as strace's when= counts them) is the step.
struct Call {
    std::string name;
    int when = 0;
    // Where it stands among the run's recorded calls, counted from 0.
    std::size_t line = 0;
};

// The value that a recorded call returned: the text after its last " = ".
std::string returned(const std::string& line) {
    const std::size_t at = line.rfind(" = ");
    return at == std::string::npos ? std::string()
                                   : line.substr(at + 3, line.find(' ', at + 3) - (at + 3));
}

// The steps of the save among the calls that a run recorded, by name. The folder and the file
// written are told by their descriptors: the folder's is the one opened with O_DIRECTORY, the
// file's the one made with O_EXCL or, in place, the old file's opened for writing.
std::map<std::string, Call> saveSteps(const std::vector<std::string>& calls) {
    std::map<std::string, Call> steps;
    std::map<std::string, int> counts;
    std::string folder = "none";
    std::string file = "none";
    for (std::size_t at = 0; at < calls.size(); ++at) {
        const std::string& line = calls[at];
        const std::string name = line.substr(0, line.find('('));
        const int when = ++counts[name];
        const auto mark = [&](const std::string& step) {
            steps.try_emplace(step, Call{name, when, at});
        };
        const auto on = [&](const std::string& fd) { return line.starts_with(name + "(" + fd); };
        const bool oldFile = line.find("\"QuizResult.txt\"") != std::string::npos;
        if (name == "openat" && line.find("O_DIRECTORY") != std::string::npos) {
            mark("folder open");
            folder = returned(line);
        } else if (name == "openat" && line.find("O_EXCL") != std::string::npos) {
            mark("creation");
            file = returned(line);
        } else if (name == "openat" && oldFile && line.find("O_RDONLY") != std::string::npos) {
            mark("look");
        } else if (name == "openat" && oldFile && line.find("O_WRONLY") != std::string::npos) {
            mark("in-place open");
            file = returned(line);
        } else if (name == "flistxattr" && file == "none") {
            mark("attribute list");
        } else if (name == "flistxattr" && on(file + ",") && steps.contains("flush")) {
            mark("check once flushed");
        } else if (name == "fchown" && on(file + ",")) {
            mark("group");
        } else if (name == "fchmod" && on(file + ",")) {
            mark("mode");
        } else if (name == "fallocate" && on(file + ",")) {
            mark("reservation");
        } else if (name == "write" && on(file + ",")) {
            mark("write");
        } else if (name == "ftruncate" && on(file + ",")) {
            mark("cut");
        } else if (name == "fsync" && on(file + ")")) {
            mark("flush");
        } else if (name == "close" && on(file + ")")) {
            mark("close");
        } else if (name.starts_with("renameat") && on(folder + ",")) {
            mark("rename");
        } else if (name == "fsync" && on(folder + ")")) {
            mark("folder flush");
        }
    }
    return steps;
}

const std::vector<std::string> kSaveCalls = {"-e",
                                             "trace=openat,flistxattr,fchown,fchmod,fallocate,"
                                             "write,ftruncate,fsync,close,renameat,renameat2"};

// The two paths of a save over an old file: a new file that takes the name, or the old file
// written in place. The old file of these tests is the saver's own, which takes the first;
// one that the saver may write but not read (its look at the old file refused, as for mode
// 0200) takes the second, since its attributes cannot be read to be kept.
enum class SavePath { renamed, inPlace };

// The follow-up answering "no" over an earlier result file of mode 0664, under umask 022.
class Save : public ::testing::Test {
protected:
    void SetUp() override {
        MAWTEST_REQUIRE(testDesktopUnavailable());
        MAWTEST_REQUIRE(straceUnavailable());
        program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        resetTestDesktop(workspace);
        desktop = testDesktop(workspace);
    }

    void putOldFile(fs::perms mode = static_cast<fs::perms>(0664)) const {
        fs::remove(desktop / "QuizResult.txt");
        writeFile(desktop / "QuizResult.txt", kOldText);
        fs::permissions(desktop / "QuizResult.txt", mode);
    }

    Launch answerNo() const {
        Launch launch = launchOf(workspace, program, "no\n");
        launch.umask = 022;
        launch.timeout = milliseconds(20000);
        // A signal that ends strace as it ended the program must not leave a core behind.
        launch.coreSizeLimit = 0;
        return launch;
    }

    // A desktop of this run's own, named in user-dirs.dirs (answerNoOnOwnDesktop): a program
    // that strace holds is told from those of other tests by the folder of its file, which the
    // desktop that every launch mounts over the account's home would not do.
    fs::path ownDesktop() const {
        return workspace.root / "own-desktop";
    }

    Launch answerNoOnOwnDesktop() const {
        fs::create_directories(ownDesktop());
        const fs::path config = workspace.root / "config";
        fs::create_directories(config);
        writeFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + ownDesktop().string() + "\"\n");
        Launch launch = answerNo();
        setEnvironment(launch, "XDG_CONFIG_HOME", config.string());
        return launch;
    }

    // The save's steps as a run that succeeds on `path` shows them; the old file is put back
    // afterwards.
    std::map<std::string, Call> stepsOfASave(SavePath path = SavePath::renamed) {
        putOldFile();
        const fs::path record = workspace.root / "calls.strace";
        std::vector<std::string> options = kSaveCalls;
        if (path == SavePath::inPlace) {
            options.insert(options.end(), {"-e", lookRefused("")});
        }
        const Outcome outcome = run(traced(answerNo(), options, record));
        EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
        putOldFile();
        return saveSteps(recordedCalls(record));
    }

    // The save's step called `step` as a run that succeeds shows it; none when no call was it.
    std::optional<Call> stepOfASave(const std::string& step, SavePath path = SavePath::renamed) {
        const std::map<std::string, Call> steps = stepsOfASave(path);
        const auto found = steps.find(step);
        return found == steps.end() ? std::nullopt : std::optional<Call>(found->second);
    }

    // strace's injection that refuses the look at the old file (EACCES) and, where `upTo` is an
    // openat after it, every openat up to that one with `action`.
    std::string lookRefused(const std::string& action, int upTo = 0) {
        if (!look) {
            look = stepOfASave("look");
        }
        EXPECT_TRUE(look) << "no look at the old file among the save's calls";
        const int when = look ? look->when : 1;
        return upTo == 0 ? "inject=openat:error=EACCES:when=" + std::to_string(when)
                         : "inject=openat:" + action + ":when=" + std::to_string(when) + ".." +
                               std::to_string(upTo);
    }

    // The `when`th invocation of `call` met with `action` ("error=EIO", "signal=SIGTERM"...) on a
    // save that takes `path`.
    Outcome runTampered(const Call& call, const std::string& action,
                        SavePath path = SavePath::renamed) {
        if (path == SavePath::renamed) {
            return run(injectedAt(answerNo(), call.name, call.when, action));
        }
        if (call.name == "openat") {
            // strace takes one injection for each call: the in-place open comes right after the
            // look, and both meet the action, which refuses the look all the same.
            const std::string injection = lookRefused(action, call.when);
            EXPECT_EQ(call.when, look ? look->when + 1 : 0) << "the in-place open is not next";
            return run(traced(answerNo(), {"-e", "trace=openat", "-e", injection}));
        }
        return run(
            traced(answerNo(),
                   {"-e", "trace=openat," + call.name, "-e", lookRefused(""), "-e",
                    "inject=" + call.name + ":" + action + ":when=" + std::to_string(call.when)}));
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    fs::path program;
    fs::path desktop;
    std::optional<Call> look;
};

// Each path's steps, in the order in which they must come: the new file is the old one exactly
// before its text is in it, and flushed before it takes the name; the old file written in place
// has its room before its first byte, and is cut to length before it is flushed.
const std::vector<std::string> kRenamedSteps = {
    "folder open", "look",  "attribute list",     "creation", "group",  "mode",
    "write",       "flush", "check once flushed", "close",    "rename", "folder flush"};
const std::vector<std::string> kInPlaceSteps = {
    "folder open", "look", "in-place open", "reservation", "write", "cut", "flush", "close"};

// The steps that a run shows, in the order of their first calls.
std::vector<std::string> inOrder(const std::map<std::string, Call>& steps) {
    std::vector<std::pair<std::size_t, std::string>> lines;
    for (const auto& [step, call] : steps) {
        lines.emplace_back(call.line, step);
    }
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> names;
    for (const auto& line : lines) {
        names.push_back(line.second);
    }
    return names;
}

TEST_F(Save, EveryStepIsSeenInTheCallsOfASave) {
    EXPECT_EQ(inOrder(stepsOfASave(SavePath::renamed)), kRenamedSteps);
    EXPECT_EQ(inOrder(stepsOfASave(SavePath::inPlace)), kInPlaceSteps);
}

// The saver's own file, with an attribute of the user's: a new file takes the name, and is the
// old one exactly, the attribute byte for byte included.
TEST_F(Save, TheSaversOwnFileIsReplacedByANewFileThatKeepsItsAttribute) {
    putOldFile(static_cast<fs::perms>(0640));
    const fs::path file = desktop / "QuizResult.txt";
    const std::string kept = "kept\n\x01 byte for byte";
    MAWTEST_REQUIRE(::setxattr(file.c_str(), "user.xdg.comment", kept.data(), kept.size(), 0) == 0
                        ? std::string()
                        : "the test desktop's file system keeps no user attributes: " +
                              std::string(std::strerror(errno)));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const Outcome outcome = run(answerNo());
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(readFile(file), kResultLine);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
    EXPECT_EQ(after.st_mode & 07777, 0640U) << std::oct << after.st_mode;
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    std::string value(256, '\0');
    const ssize_t size = ::getxattr(file.c_str(), "user.xdg.comment", value.data(), value.size());
    ASSERT_GE(size, 0) << std::strerror(errno);
    value.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(value, kept);
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

// ---- Each step failing in turn ----

struct StepFailure {
    const char* name;
    const char* step;
    // The error line; none when the failure of that step is no failure of the save.
    std::string_view error;
    // The error that the step meets.
    const char* injected = "EIO";
    SavePath path = SavePath::renamed;
    // What the name then holds, where it is neither the new text (no error) nor the old text
    // (an error): in place, once the first byte is written, the old file is partly new.
    std::optional<std::string> content = std::nullopt;
    // The way that a save that succeeds all the same must then go, where the row is about it.
    std::optional<SavePath> went = std::nullopt;
};

class SaveStepFails : public Save, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(SaveStepFails, EndsWithItsErrorTheOldFileWholeAndNothingElseLeft) {
    const StepFailure& row = GetParam();
    const std::optional<Call> step = stepOfASave(row.step, row.path);
    ASSERT_TRUE(step) << "no " << row.step << " among the save's calls";
    struct stat before {};
    ASSERT_EQ(::stat((desktop / "QuizResult.txt").c_str(), &before), 0) << errnoText("stat");
    const Outcome outcome = runTampered(*step, std::string("error=") + row.injected, row.path);
    const std::string prompt = greetingAndQuestion(accountName());
    if (row.went) {
        struct stat after {};
        ASSERT_EQ(::stat((desktop / "QuizResult.txt").c_str(), &after), 0) << errnoText("stat");
        EXPECT_EQ(after.st_ino == before.st_ino, *row.went == SavePath::inPlace)
            << "the save went " << (after.st_ino == before.st_ino ? "in place" : "by a new file");
    }
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    if (row.error.empty()) {
        EXPECT_EQ(outcome.out, prompt + std::string(kCheckDesktop)) << describe(outcome);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exitCode, 0);
    } else {
        EXPECT_EQ(outcome.out, prompt) << describe(outcome);
        EXPECT_EQ(outcome.err, row.error);
        EXPECT_EQ(outcome.exitCode, 1);
    }
    EXPECT_EQ(readFile(desktop / "QuizResult.txt"),
              row.content.value_or(std::string(row.error.empty() ? kResultLine : kOldText)));
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

// The new text written over the old one's first bytes, the rest of the old text behind it.
const std::string kNewOverOld =
    std::string(kResultLine) + std::string(kOldText.substr(kResultLine.size()));

INSTANTIATE_TEST_SUITE_P(
    Table, SaveStepFails,
    ::testing::Values(
        StepFailure{"TheFoldersOpen", "folder open", kResultNotCreated},
        // A new file that cannot be made (a folder that takes none, no inode left): the old
        // file is written in place.
        StepFailure{"TheNewFilesCreation", "creation", "", "EACCES", SavePath::renamed,
                    std::nullopt, SavePath::inPlace},
        // A file system without POSIX modes (FAT) cannot take them: the new file is not the old
        // one exactly, and the old one is written in place.
        StepFailure{"TheSettingOfItsMode", "mode", "", "EIO", SavePath::renamed, std::nullopt,
                    SavePath::inPlace},
        StepFailure{"TheWrite", "write", kResultNotWritten},
        // An interrupted write is made again; a full disk is a failed write.
        StepFailure{"TheWriteInterrupted", "write", "", "EINTR"},
        StepFailure{"TheWriteOnAFullDisk", "write", kResultNotWritten, "ENOSPC"},
        // followup_test.cpp fails the flush on both legs too (FollowUp,
        // NoWhenTheFlushFailsReportsTheFailedWriteAndKeepsTheOldFile).
        StepFailure{"TheFlush", "flush", kResultNotWritten},
        StepFailure{"TheClose", "close", kResultNotWritten},
        StepFailure{"TheRename", "rename", kResultNotWritten},
        // The file is on the disk by then; some file systems cannot sync a folder.
        StepFailure{"TheFoldersFlush", "folder flush", ""},
        // The old file's attributes that cannot be listed cannot be kept: it is written in
        // place; a file system without attributes has none to keep, and the new file takes the
        // name.
        StepFailure{"TheListOfTheOldFilesAttributes", "attribute list", "", "EIO",
                    SavePath::renamed, std::nullopt, SavePath::inPlace},
        StepFailure{"AFileSystemWithoutAttributes", "attribute list", "", "EOPNOTSUPP",
                    SavePath::renamed, std::nullopt, SavePath::renamed},
        // A new file that is no longer the old one exactly once flushed does not take the name:
        // the old file is written in place.
        StepFailure{"TheCheckOnceFlushed", "check once flushed", "", "EIO", SavePath::renamed,
                    std::nullopt, SavePath::inPlace},
        // In place: a running program's file, and one that another process holds a lease on.
        StepFailure{"InPlaceTheOpenOfARunningProgram", "in-place open", kResultNotCreated,
                    "ETXTBSY", SavePath::inPlace},
        StepFailure{"InPlaceTheOpenOfALeasedFile", "in-place open", kResultNotCreated, "EAGAIN",
                    SavePath::inPlace},
        StepFailure{"InPlaceTheReservationOnAFullDisk", "reservation", kResultNotWritten, "ENOSPC",
                    SavePath::inPlace},
        // Where the file system cannot reserve (NFS), the old file's own room takes the text.
        StepFailure{"InPlaceTheReservationThatTheFileSystemCannotMake", "reservation", "",
                    "EOPNOTSUPP", SavePath::inPlace},
        StepFailure{"InPlaceTheWrite", "write", kResultNotWritten, "EIO", SavePath::inPlace},
        StepFailure{"InPlaceTheWriteInterrupted", "write", "", "EINTR", SavePath::inPlace},
        StepFailure{"InPlaceTheCut", "cut", kResultNotWritten, "EIO", SavePath::inPlace,
                    kNewOverOld},
        StepFailure{"InPlaceTheFlush", "flush", kResultNotWritten, "EIO", SavePath::inPlace,
                    std::string(kResultLine)},
        StepFailure{"InPlaceTheClose", "close", kResultNotWritten, "EIO", SavePath::inPlace,
                    std::string(kResultLine)}),
    ByName());

// Where the file system cannot reserve room, the old file is written in place only where the
// line's bytes all fall on data that it already holds: an old file shorter than the line, or one
// with a hole where the line goes (room that a write would have to take), is left as it was.
struct UnreservedOldFile {
    const char* name;
    std::string text;   // the old file's bytes, a NUL for each byte of a hole
    off_t holeAt = -1;  // where a hole of 8 KiB starts, or -1 for none
};

class SaveWithoutAReservation : public Save,
                                public ::testing::WithParamInterface<UnreservedOldFile> {};

TEST_P(SaveWithoutAReservation, LeavesAnOldFileWithoutRoomForTheLineAsItWas) {
    const UnreservedOldFile& row = GetParam();
    const std::optional<Call> reservation = stepOfASave("reservation", SavePath::inPlace);
    ASSERT_TRUE(reservation) << "no reservation among the save's calls";
    const fs::path file = desktop / "QuizResult.txt";
    writeFile(file, row.text);
    if (row.holeAt >= 0) {
        // The hole's blocks given back to the file system, the file's length as it was.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << errnoText("opening " + file.string());
        const int punched =
            ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, row.holeAt, 8192);
        const std::string failure = errnoText("punching a hole into " + file.string());
        const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
        ::close(fd);
        ASSERT_EQ(punched, 0) << failure;
        ASSERT_EQ(hole, row.holeAt) << "the file system shows no hole where it was punched";
    }
    const Outcome outcome = runTampered(*reservation, "error=EOPNOTSUPP", SavePath::inPlace);
    EXPECT_EQ(outcome.out, greetingAndQuestion(accountName())) << describe(outcome);
    EXPECT_EQ(outcome.err, kResultNotWritten);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile(file), row.text);
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveWithoutAReservation,
    ::testing::Values(UnreservedOldFile{"AnEmptyOldFile", ""},
                      UnreservedOldFile{"AnOldFileShorterThanTheLine", "short\n"},
                      UnreservedOldFile{"AnOldFileWithAHoleAtItsStart",
                                        std::string(8192, '\0') + "an earlier result\n", 0}),
    ByName());

// The old file is written in place only where what its open finds is the regular file looked
// at, as it was, and where it has one name still just before its first byte: one changed, or
// given another name, on the way is left as it is, and the save refused. The change here keeps
// the inode, as a file made anew under a freed inode's number may: the old file's mode set
// again while the check of the saver's access holds the save, between the look at the name and
// the open. The second name comes while the reservation, after the open, holds it.
struct MeddledOnTheWay {
    const char* name;
    const char* held;        // the call that holds the save, its first on the old file's name or
    long number;             // descriptor, and its number
    bool onTheFile;          // whether that call is on the file's descriptor, not the folder's
    const char* secondName;  // the name that the meddling gives the old file, or none
};

class SaveInPlaceMeddled : public Save, public ::testing::WithParamInterface<MeddledOnTheWay> {};

TEST_P(SaveInPlaceMeddled, LeavesTheOldFileAlone) {
    const MeddledOnTheWay& row = GetParam();
    const Launch launch = answerNoOnOwnDesktop();
    const fs::path own = ownDesktop();
    const fs::path file = own / "QuizResult.txt";

    // Where the look comes among the calls of a save, and then the held call among those of a
    // save that goes in place, its look refused (as for a file that the saver may write but not
    // read).
    const fs::path record = workspace.root / "calls.strace";
    const auto callsOf = [&](const std::vector<std::string>& options) {
        writeFile(file, kOldText);
        EXPECT_EQ(run(traced(launch, options, record)).exitCode, 0);
        return recordedCalls(record);
    };
    int lookAtIt = 0;
    int openats = 0;
    for (const std::string& line : callsOf({"-e", "trace=openat"})) {
        ++openats;
        if (lookAtIt == 0 && line.find("\"QuizResult.txt\"") != std::string::npos &&
            line.find("O_RDONLY") != std::string::npos) {
            lookAtIt = openats;
        }
    }
    ASSERT_GT(lookAtIt, 0) << "no look at the old file among the save's calls";
    const std::string lookRefused = "inject=openat:error=EACCES:when=" + std::to_string(lookAtIt);
    int held = 0;
    int count = 0;
    std::string descriptor;
    for (const std::string& line :
         callsOf({"-e", "trace=openat," + std::string(row.held), "-e", lookRefused})) {
        const bool named = line.find("\"QuizResult.txt\"") != std::string::npos;
        if (line.starts_with("openat(") && named && line.find("O_WRONLY") != std::string::npos) {
            descriptor = returned(line);
        } else if (line.starts_with(std::string(row.held) + "(")) {
            ++count;
            const bool onTheFile = line.starts_with(std::string(row.held) + "(" + descriptor + ",");
            if (held == 0 && (row.onTheFile ? !descriptor.empty() && onTheFile : named)) {
                held = count;
            }
        }
    }
    ASSERT_GT(held, 0) << "no " << row.held << " on the old file among the save's calls";

    writeFile(file, kOldText);
    const fs::path second = own / (row.secondName ? row.secondName : "");
    const std::vector<std::string> options = {
        "-e", "trace=openat," + std::string(row.held), "-e",
        // Held for 3 s, long enough for the watch's reading of /proc on a busy machine.
        "inject=" + std::string(row.held) + ":delay_enter=3000000:when=" + std::to_string(held),
        "-e", "inject=openat:error=EACCES:when=" + std::to_string(lookAtIt)};
    const HeldRun meddled = actedWhileHeld(
        traced(launch, options), row.number, row.onTheFile ? own : own.parent_path(), [&](pid_t) {
            return row.secondName ? ::link(file.c_str(), second.c_str()) == 0
                                  : ::chmod(file.c_str(), 0664) == 0;
        });
    ASSERT_TRUE(meddled.acted) << "the save was never seen held at its " << row.held;
    EXPECT_EQ(meddled.outcome.out, greetingAndQuestion(accountName())) << describe(meddled.outcome);
    EXPECT_EQ(meddled.outcome.err, kResultNotCreated);
    EXPECT_EQ(meddled.outcome.exitCode, 1);
    EXPECT_EQ(readFile(file), kOldText);
    std::vector<std::string> entries = {"QuizResult.txt"};
    if (row.secondName) {
        EXPECT_EQ(readFile(second), kOldText);
        entries.push_back(row.secondName);
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entriesBelow(own), entries);
}

INSTANTIATE_TEST_SUITE_P(Table, SaveInPlaceMeddled,
                         ::testing::Values(MeddledOnTheWay{"ChangedSinceTheLook", "faccessat2",
                                                           SYS_faccessat2, false, nullptr},
                                           MeddledOnTheWay{"GivenASecondNameBeforeItsFirstByte",
                                                           "fallocate", SYS_fallocate, true,
                                                           "a-second-name"}),
                         ByName());

// ---- A signal in the middle of the save ----

struct SignalDuringSave {
    const char* name;
    int signal;
    const char* step;
    SavePath path = SavePath::renamed;
};

class SaveSignalled : public Save, public ::testing::WithParamInterface<SignalDuringSave> {};

// The signal waits for the save: the name then holds the old text or the new, whole, nothing
// else of the save is left, and the signal still ends the run.
TEST_P(SaveSignalled, TheSaveEndsWholeAndThenTheSignalEndsTheRun) {
    const SignalDuringSave& row = GetParam();
    const std::optional<Call> step = stepOfASave(row.step, row.path);
    ASSERT_TRUE(step) << "no " << row.step << " among the save's calls";
    const Outcome outcome = runTampered(*step, "signal=" + std::to_string(row.signal), row.path);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    // strace ends itself with the signal that ended the program, so that the run's status is the
    // program's. The C library will not let it take the default action of 32 or 33 for itself:
    // for those it exits with 128 + the signal instead, a status that the program never has.
    const bool reserved = row.signal == 32 || row.signal == 33;
    EXPECT_TRUE(outcome.signal == row.signal ||
                (reserved && outcome.signal == 0 && outcome.exitCode == 128 + row.signal))
        << "not ended by signal " << row.signal << ": " << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    const std::string content = readFile(desktop / "QuizResult.txt");
    EXPECT_TRUE(content == kOldText || content == kResultLine) << content;
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveSignalled,
    ::testing::Values(
        SignalDuringSave{"InterruptAtTheFlush", SIGINT, "flush"},
        SignalDuringSave{"TerminateAtTheFlush", SIGTERM, "flush"},
        SignalDuringSave{"HangUpAtTheFlush", SIGHUP, "flush"},
        SignalDuringSave{"QuitAtTheFlush", SIGQUIT, "flush"},
        SignalDuringSave{"User1AtTheFlush", SIGUSR1, "flush"},
        SignalDuringSave{"AlarmAtTheFlush", SIGALRM, "flush"},
        SignalDuringSave{"BrokenPipeAtTheFlush", SIGPIPE, "flush"},
        SignalDuringSave{"TerminateAtTheCreation", SIGTERM, "creation"},
        SignalDuringSave{"TerminateAtTheWrite", SIGTERM, "write"},
        SignalDuringSave{"TerminateAtTheRename", SIGTERM, "rename"},
        // The C library keeps 32 and 33 for its threads, and its sigprocmask
        // leaves them out of every mask; the save holds them all the same.
        SignalDuringSave{"Signal32AtTheFlush", 32, "flush"},
        SignalDuringSave{"Signal33AtTheFlush", 33, "flush"},
        SignalDuringSave{"Signal32AtTheCreation", 32, "creation"},
        SignalDuringSave{"Signal33AtTheWrite", 33, "write"},
        // The last two of the kernel's 64.
        SignalDuringSave{"Signal63AtTheFlush", 63, "flush"},
        SignalDuringSave{"Signal64AtTheFlush", 64, "flush"},
        // No file size limit: it ends the run as at the prompt.
        SignalDuringSave{"FileSizeAtTheFlush", SIGXFSZ, "flush"},
        // In place, each step from the open on: the old file is written whole.
        SignalDuringSave{"InPlaceTerminateAtTheOpen", SIGTERM, "in-place open", SavePath::inPlace},
        SignalDuringSave{"InPlaceTerminateAtTheReservation", SIGTERM, "reservation",
                         SavePath::inPlace},
        SignalDuringSave{"InPlaceTerminateAtTheWrite", SIGTERM, "write", SavePath::inPlace},
        SignalDuringSave{"InPlaceInterruptAtTheCut", SIGINT, "cut", SavePath::inPlace},
        SignalDuringSave{"InPlaceHangUpAtTheFlush", SIGHUP, "flush", SavePath::inPlace},
        SignalDuringSave{"InPlaceSignal33AtTheWrite", 33, "write", SavePath::inPlace}),
    ByName());

// While the save is held at its flush, the kernel shows every signal from 1 to 64 blocked but
// SIGKILL and SIGSTOP, which no mask holds: none of them can end the run mid-save.
TEST_F(Save, WhileTheSaveIsHeldEverySignalButKillAndStopIsBlocked) {
    const std::optional<Call> flush = stepOfASave("flush");
    ASSERT_TRUE(flush) << "no flush among the save's calls";
    std::atomic<bool> over{false};
    std::optional<std::uint64_t> blocked;
    const int folder = ::open(desktop.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Bounded by the run: the watch ends when the run has.
    std::thread watch([&] {
        while (!over && !blocked) {
            for (const HeldThread& held : heldThreads()) {
                if (held.call != SYS_fsync ||
                    !held.file.filename().string().starts_with(kPartialPrefix) ||
                    !heldOnEntryOf(held, folder)) {
                    continue;
                }
                const std::optional<std::uint64_t> mask = blockedSignals(held.task);
                // Read while the thread was surely held there: it is held still.
                const std::vector<HeldThread> still = heldThreads();
                if (mask && std::any_of(still.begin(), still.end(), [&](const HeldThread& now) {
                        return now.task == held.task && now.call == held.call;
                    })) {
                    blocked = mask;
                }
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    // Held for 3 s, long enough for the watch's reading of /proc on a busy machine.
    const Outcome outcome = runTampered(*flush, "delay_enter=3000000");
    over = true;
    watch.join();
    ::close(folder);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    ASSERT_TRUE(blocked) << "the save was never seen held at its flush";
    std::ostringstream missing;
    for (int signal = 1; signal <= 64; ++signal) {
        const bool isBlocked = (*blocked >> (signal - 1) & 1) != 0;
        if (isBlocked == (signal == SIGKILL || signal == SIGSTOP)) {
            missing << " " << signal << (isBlocked ? " (blocked)" : "");
        }
    }
    EXPECT_EQ(missing.str(), "") << "signals not as they should be during the save, SigBlk "
                                 << std::hex << *blocked;
}

// A SIGKILL cannot be held. Where the save renames, it may leave the hidden new file, but the
// name holds the old text or the new, whole, wherever it strikes; in place, once the first byte
// is written and before the cut, the old file holds the new text over its first bytes.
struct KilledAt {
    SavePath path;
    std::string step;
};

void PrintTo(const KilledAt& row, std::ostream* os) {
    *os << (row.path == SavePath::inPlace ? "in place, " : "renamed, ") << row.step;
}

class SaveKilled : public Save, public ::testing::WithParamInterface<KilledAt> {};

TEST_P(SaveKilled, TheNameHoldsTheOldTextOrTheNewWhole) {
    const KilledAt& row = GetParam();
    const std::optional<Call> step = stepOfASave(row.step, row.path);
    ASSERT_TRUE(step) << "no " << row.step << " among the save's calls";
    const Outcome outcome = runTampered(*step, "signal=SIGKILL", row.path);
    EXPECT_EQ(outcome.signal, SIGKILL) << describe(outcome);
    const std::string content = readFile(desktop / "QuizResult.txt");
    EXPECT_TRUE(content == kOldText || content == kResultLine ||
                (row.path == SavePath::inPlace && row.step == "cut" && content == kNewOverOld))
        << content;
    for (const std::string& entry : entriesBelow(desktop)) {
        EXPECT_TRUE(entry == "QuizResult.txt" ||
                    (row.path == SavePath::renamed && entry.starts_with(kPartialPrefix)))
            << entry;
    }
}

std::vector<KilledAt> killedRows() {
    std::vector<KilledAt> rows;
    for (const std::string& step : kRenamedSteps) {
        rows.push_back({SavePath::renamed, step});
    }
    // The steps of its own: up to the look, the two paths are one.
    for (auto step = std::find(kInPlaceSteps.begin(), kInPlaceSteps.end(), "in-place open");
         step != kInPlaceSteps.end(); ++step) {
        rows.push_back({SavePath::inPlace, *step});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, SaveKilled, ::testing::ValuesIn(killedRows()),
                         [](const ::testing::TestParamInfo<KilledAt>& row) {
                             // "folder open" -> "AtFolderOpen", in place "InPlaceAtFolderOpen"
                             std::string name =
                                 row.param.path == SavePath::inPlace ? "InPlaceAt" : "At";
                             bool wordStart = true;
                             for (const char c : row.param.step) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                                     name += wordStart ? static_cast<char>(std::toupper(c)) : c;
                                 }
                                 wordStart = std::isalnum(static_cast<unsigned char>(c)) == 0;
                             }
                             return name;
                         });

// ---- SIGXFSZ from outside ----

// A SIGXFSZ that another process sends during the save (kill -XFSZ) is no file size limit: it
// waits for the save like any other signal, and then ends the run as it would at the prompt. A
// write past a file size limit raises one of its own, which is taken back: only the one from
// outside ends the run.
struct FileSizeSignal {
    const char* name;
    // The step at whose entry the run is held while the signal is sent to its whole process.
    const char* step;
    // A file size limit of 0 bytes, which fails the write (EFBIG) with a SIGXFSZ of its own.
    bool sizeLimit = false;
    // The write made to fail with EFBIG, as strace makes it: no SIGXFSZ of its own.
    bool writeFails = false;
    // What the name then holds.
    std::string_view content;
};

class SaveFileSizeSignal : public Save, public ::testing::WithParamInterface<FileSizeSignal> {};

TEST_P(SaveFileSizeSignal, WaitsForTheSaveAndThenEndsTheRun) {
    const FileSizeSignal& row = GetParam();
    const std::map<std::string, Call> steps = stepsOfASave();
    ASSERT_TRUE(steps.contains(row.step) && steps.contains("write"))
        << "no " << row.step << " or write among the save's calls";
    const Call& held = steps.at(row.step);
    Launch launch = answerNoOnOwnDesktop();
    const fs::path own = ownDesktop();
    writeFile(own / "QuizResult.txt", kOldText);
    fs::permissions(own / "QuizResult.txt", static_cast<fs::perms>(0664));
    if (row.sizeLimit) {
        launch.fileSizeLimit = 0;
        launch.fileSizeSignalIgnored = false;
    }
    const auto at = [](const Call& call) { return ":when=" + std::to_string(call.when); };
    std::vector<std::string> options = {"-e", "trace=" + held.name + ",write", "-e",
                                        "inject=" + held.name + ":delay_enter=2000000" + at(held)};
    if (row.writeFails) {
        options.insert(options.end(), {"-e", "inject=write:error=EFBIG" + at(steps.at("write"))});
    }
    const std::map<std::string, long> numbers = {
        {"fchmod", SYS_fchmod}, {"write", SYS_write}, {"fsync", SYS_fsync}};
    const HeldRun run =
        signalledWhileHeld(traced(launch, options), numbers.at(held.name), own, SIGXFSZ);
    ASSERT_TRUE(run.acted) << "the " << row.step << " was never seen held";
    const Outcome& outcome = run.outcome;
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    EXPECT_EQ(outcome.signal, SIGXFSZ) << describe(outcome);
    EXPECT_EQ(outcome.out, greetingAndQuestion(accountName())) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(readFile(own / "QuizResult.txt"), row.content);
    EXPECT_EQ(entriesBelow(own), std::vector<std::string>{"QuizResult.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, SaveFileSizeSignal,
                         ::testing::Values(FileSizeSignal{.name = "SentDuringTheFlush",
                                                          .step = "flush",
                                                          .content = kResultLine},
                                           FileSizeSignal{.name = "SentBeforeAWritePastTheLimit",
                                                          .step = "write",
                                                          .sizeLimit = true,
                                                          .content = kOldText},
                                           // Held before the write, since a call that strace fails
                                           // is another call while it is held.
                                           FileSizeSignal{
                                               .name = "SentBeforeAWriteThatFailsWithoutOne",
                                               .step = "mode",
                                               .writeFails = true,
                                               .content = kOldText}),
                         ByName());

// ---- The new file's mode before its text is in it ----

// What a look at the new file showed: its permission bits and its size.
struct Sighting {
    mode_t mode;
    off_t size;
};

// Looks at the new file in `desktop` until `done`, at most for 20 s; every sighting.
std::vector<Sighting> watchNewFile(const fs::path& desktop, const std::atomic<bool>& done) {
    std::vector<Sighting> seen;
    for (int look = 0; look < 4000 && !done; ++look) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(desktop, ignored)) {
            struct stat status {};
            if (entry.path().filename().string().starts_with(kPartialPrefix) &&
                ::lstat(entry.path().c_str(), &status) == 0) {
                seen.push_back({static_cast<mode_t>(status.st_mode & 07777), status.st_size});
            }
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return seen;
}

class SaveMode : public Save, public ::testing::WithParamInterface<mode_t> {};

// The write is stretched to a second, so that the new file is seen as it waits for its text.
TEST_P(SaveMode, TheNewFileHasTheOldFilesModeBeforeItsTextAndIsNeverMoreOpen) {
    const mode_t old = GetParam();
    const std::optional<Call> write = stepOfASave("write");
    ASSERT_TRUE(write) << "no write among the save's calls";
    putOldFile(static_cast<fs::perms>(old));
    std::atomic<bool> done{false};
    std::vector<Sighting> seen;
    std::thread watcher([&] { seen = watchNewFile(desktop, done); });
    const Outcome outcome = runTampered(*write, "delay_enter=1000000");
    done = true;
    watcher.join();
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    const auto empty = std::find_if(seen.rbegin(), seen.rend(),
                                    [](const Sighting& sighting) { return sighting.size == 0; });
    ASSERT_NE(empty, seen.rend()) << "the new file was never seen before its text was written";
    EXPECT_EQ(empty->mode, old) << std::oct << empty->mode << " before the text, not " << old;
    const auto wider = std::find_if(seen.begin(), seen.end(), [old](const Sighting& sighting) {
        return (sighting.mode & ~old) != 0;
    });
    EXPECT_EQ(wider, seen.end()) << "seen with mode " << std::oct << wider->mode
                                 << ", more open than " << old;
    EXPECT_EQ(fs::status(desktop / "QuizResult.txt").permissions(), static_cast<fs::perms>(old));
}

INSTANTIATE_TEST_SUITE_P(Table, SaveMode, ::testing::Values(0600, 0640, 0664),
                         [](const ::testing::TestParamInfo<mode_t>& row) {
                             std::ostringstream name;
                             name << "OldFile0" << std::oct << row.param;
                             return name.str();
                         });

// ---- What the account's own folder and file allow ----

// These run as another account of an account database of the test's own, since the tests may
// run as root, whom no mode stops.
class SaveAsAnAccount : public DesktopFixture {};

// A result file that its owner made read-only is not saved over, as an editor would not.
TEST_F(SaveAsAnAccount, AReadOnlyResultFileIsLeftAsItWas) {
    Launch launch = launchAs(kElsewhere);
    const fs::path desktop = workspace.home() / "Desktop";
    makeFolder(kElsewhere, desktop);
    const fs::path file = desktop / "QuizResult.txt";
    const std::string kept = "kept on purpose\n";
    writeFile(file, kept);
    if (::geteuid() == 0) {
        [[maybe_unused]] const int changed = ::chown(file.c_str(), kElsewhere.uid, kElsewhere.uid);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, greetingAndQuestion(kElsewhere.name)) << describe(outcome);
    EXPECT_EQ(outcome.err, kResultNotCreated);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile(file), kept);
    EXPECT_EQ(resultFiles(), std::vector<fs::path>{file});
}

// A desktop that its owner may write into but not list (a drop box, mode 0300) still takes a
// new file.
TEST_F(SaveAsAnAccount, ADesktopThatMayBeWrittenButNotListedTakesTheFile) {
    Launch launch = launchAs(kElsewhere);
    const fs::path desktop = workspace.home() / "Desktop";
    makeFolder(kElsewhere, desktop);
    fs::permissions(desktop, fs::perms::owner_write | fs::perms::owner_exec);
    const Outcome outcome = run(launch);
    fs::permissions(desktop, fs::perms::owner_all);
    EXPECT_EQ(outcome.out, greetingAndQuestion(kElsewhere.name) + std::string(kCheckDesktop))
        << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(readFile(desktop / "QuizResult.txt"), kResultLine);
    EXPECT_EQ(resultFiles(), std::vector<fs::path>{desktop / "QuizResult.txt"});
}

// ---- Another account's file, which the account may write ----

// The account 4242 saves over a file of 4243's (mode 0666) on its own desktop: as root where
// the tests run as root, else as root of a namespace of subordinate ids, so that the file has
// another owner to the kernel too. The account can give the new file neither that owner nor
// that group, so the old file is written in place, and stays 4243's; where it has a second
// name, which the write would reach too, it is left alone.
class SaveOverAnotherAccountsFile : public DesktopFixture {
protected:
    void SetUp() override {
        MAWTEST_REQUIRE(subordinateIdsUnavailable());
        ASSERT_EQ(enterSubordinateIds(), "");
        DesktopFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        desktop = workspace.home() / "Desktop";
        file = desktop / "QuizResult.txt";
        makeFolder(kElsewhere, desktop);
        writeFile(file, kOldText);
        ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
        fs::permissions(file, static_cast<fs::perms>(0666));
    }

    static struct stat statusOf(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status;
    }

    static constexpr uid_t kOther = 4243;
    fs::path desktop;
    fs::path file;
};

TEST_F(SaveOverAnotherAccountsFile, IsWrittenInPlaceAndKeepsItsOwnerGroupAndMode) {
    const struct stat before = statusOf(file);
    const Outcome outcome = run(launchAs(kElsewhere));
    EXPECT_EQ(outcome.out, greetingAndQuestion(kElsewhere.name) + std::string(kCheckDesktop))
        << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(readFile(file), kResultLine);
    const struct stat after = statusOf(file);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not the old file";
    EXPECT_EQ(after.st_uid, kOther);
    EXPECT_EQ(after.st_gid, kOther);
    EXPECT_EQ(after.st_mode & 07777, 0666U) << std::oct << after.st_mode;
    EXPECT_EQ(resultFiles(), std::vector<fs::path>{file});
}

TEST_F(SaveOverAnotherAccountsFile, WithASecondNameIsLeftAloneUnderBothNames) {
    const fs::path other = desktop / "Linked.txt";
    fs::create_hard_link(file, other);
    const Outcome outcome = run(launchAs(kElsewhere));
    EXPECT_EQ(outcome.out, greetingAndQuestion(kElsewhere.name)) << describe(outcome);
    EXPECT_EQ(outcome.err, kResultNotCreated);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile(file), kOldText);
    EXPECT_EQ(readFile(other), kOldText);
    EXPECT_EQ(fs::hard_link_count(file), 2U);
    EXPECT_EQ(entriesBelow(desktop), (std::vector<std::string>{"Linked.txt", "QuizResult.txt"}));
}

}  // namespace
}  // namespace mawtest
