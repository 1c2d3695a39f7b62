#include "harness.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace mawtest {

// Expected texts are written with "\n" and converted here. With a line end of "\r\n", "a\nb"
// becomes "a\r\nb"; text that already holds "\r\n" would gain a second "\r", so convert only once.
std::string lines(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') {
            result += target().lineEnd;
        } else {
            result += c;
        }
    }
    return result;
}

// Asks the account database about the effective user id, not USER or LOGNAME, which a launch may
// set to something else. Empty when the id has no entry.
std::string accountName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

fs::path accountHome() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

std::string logonName() {
    return target().underWine ? target().wine.user : accountName();
}

// Only the exact value "true" counts; "1" or "TRUE" leaves this false.
bool everythingRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// On failure the result has an empty root, which removeWorkspace takes as nothing to remove.
Workspace makeWorkspace() {
    std::string pattern = (fs::temp_directory_path() / "mawquiz-test-XXXXXX").string();
    // mkdtemp replaces the X's within the string itself, so from here on pattern is the real
    // folder's name. It makes the folder for its owner alone, which is why permissions are widened
    // below.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return {};
    }
    Workspace workspace{pattern};
    // Readable by everyone, so that a run under another user id can still start the program.
    fs::permissions(workspace.root, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    for (const auto& folder :
         {workspace.bin(), workspace.cwd(), workspace.handlers(), workspace.home()}) {
        fs::create_directories(folder);
    }
    // The stand-in web handler: talks on both of its streams, as real handlers do, when
    // MAWQUIZ_HANDLER_TALKS is set, then records its arguments as standin::recordOf does, in
    // one step so that a reader never sees half of the record.
    const fs::path handler = workspace.handlers() / "xdg-open";
    // The script ignores SIGPIPE so that talking on a stream nobody reads any more cannot end it
    // before it writes its record. For the arguments a and b the record is "arguments: 2", "[a]"
    // and "[b]", a line each; the brackets make empty arguments and stray spaces visible.
    writeFile(handler,
              "#!/bin/sh\n"
              "trap '' PIPE\n"
              "if [ -n \"$MAWQUIZ_HANDLER_TALKS\" ]; then\n"
              "  echo 'stand-in web handler: opening the address'\n"
              "  echo 'stand-in web handler: a warning' >&2\n"
              "fi\n"
              "record='" +
                  workspace.webRecord().string() +
                  "'\n"
                  "{ echo \"arguments: $#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
                  " > \"$record.tmp\" && mv \"$record.tmp\" \"$record\"\n");
    // A file written through a stream is not executable, and the handler must be, for other
    // accounts too.
    fs::permissions(handler, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return workspace;
}

void removeWorkspace(const Workspace& workspace) {
    if (workspace.root.empty()) {
        return;
    }
    std::error_code ignored;
    // A test may have made a folder unwritable; give it back before removing.
    for (const auto& entry : fs::recursive_directory_iterator(workspace.root, ignored)) {
        // is_directory follows links, so links are ruled out: changing permissions through one
        // would alter a folder outside the workspace. Each folder is opened up before the iterator
        // steps into it.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(workspace.root, ignored);
}

// With the name MAWQUIZ and a suffix of ".exe", copies MAWQUIZ.exe into the folder. A copy that
// fails throws.
fs::path installProgram(const fs::path& folder, const std::string& name) {
    const fs::path built = target().programDir / (name + target().exeSuffix);
    const fs::path installed = folder / built.filename();
    fs::copy_file(built, installed, fs::copy_options::overwrite_existing);
    return installed;
}

// Takes the same file name that installProgram gives the real MAWQUIZ_PART2, so in one folder
// whichever is installed last replaces the other.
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

// Releasing a folder that has no hold does nothing, so a test may do it more than once.
void releaseStandIn(const fs::path& folder) {
    std::error_code ignored;
    fs::remove(folder / standin::kHoldFile, ignored);
}

// Returns as soon as the name exists, without waiting for the content to be complete. A writer
// must therefore put the file there in one step, as the web handler does by renaming.
std::string waitForFile(const fs::path& file, milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        std::error_code error;
        if (fs::exists(file, error)) {
            return readFile(file);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    // When the file could not be opened nothing is inserted, and the result is "".
    content << in.rdbuf();
    return content.str();
}

void writeFile(const fs::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

// Describes a run of the program without starting it. Natively the account's home is not yet
// replaced here: a run that may write to the desktop also needs useTestDesktop, as quizLaunch
// shows.
Launch launchOf(const Workspace& workspace, const fs::path& program, std::string input) {
    Launch launch;
    launch.argv = target().launcher;
    launch.argv.push_back(program.string());
    launch.cwd = workspace.cwd();
    launch.input = std::move(input);
    if (target().underWine) {
        // Only the environment is taken from this launch, not its null output or its timeout. It
        // replaces the whole list, so it must come before the settings below.
        launch.env = wineLaunch(target().wine, target().wine.user, {}).env;
    }
    setEnvironment(launch, "PATH", workspace.handlers().string() + ":/usr/local/bin:/usr/bin:/bin");
    setEnvironment(launch, "TERM", "dumb");
    if (target().underWine) {
        // Wine is slow to start the first time a test runs after others.
        launch.timeout = milliseconds(60000);
        // Now and then, as a Wine process ends after the program has returned, Wine 8 on this
        // glibc trips an assertion of the dynamic loader and exits with 127. The program is not
        // at fault; the run is made again.
        launch.surroundingsFault = "Inconsistency detected by ld.so";
        launch.tries = 3;
    } else {
        launch.env.push_back("LC_ALL=C");
        launch.env.push_back("HOME=" + (workspace.root / "nohome").string());
        // Natively nothing that the web handler writes may reach the program's streams. Under
        // Wine, winebrowser passes its own streams on to the handler, which is Wine's affair.
        launch.env.push_back("MAWQUIZ_HANDLER_TALKS=1");
    }
    return launch;
}

fs::path testDesktop(const Workspace& workspace) {
    if (target().underWine) {
        return target().wine.desktop();
    }
    return workspace.home() / "Desktop";
}

// Leaves an empty desktop whether or not one existed. Errors are ignored, so a failure shows only
// in what a test then finds there.
void resetTestDesktop(const Workspace& workspace) {
    if (target().underWine) {
        resetDesktop(target().wine);
        return;
    }
    std::error_code ignored;
    fs::remove_all(testDesktop(workspace), ignored);
    fs::create_directories(testDesktop(workspace), ignored);
}

// Under Wine nothing is needed, as the desktop already lies in the prefix named by the
// environment.
void useTestDesktop(const Workspace& workspace, Launch& launch) {
    if (!target().underWine) {
        mountWorkspaceHome(workspace, launch, accountHome());
    }
}

// Only records the wish in the launch, so it must be called before the run. The home is a
// parameter, so a run under another account can name that account's home instead.
void mountWorkspaceHome(const Workspace& workspace, Launch& launch, const fs::path& home) {
    launch.sandbox.homeReplacement = workspace.home();
    launch.sandbox.accountHome = home;
    // The workspace holds the program, its working folder and the handler's record, so it has to
    // stay reachable even where it lies below the home being replaced.
    launch.sandbox.keep.push_back(workspace.root);
}

std::string testDesktopUnavailable() {
    return target().underWine ? std::string() : privateHomeUnavailable();
}

std::string otherAccountsBarredFrom(const fs::path& folder) {
    if (::geteuid() != 0) {
        // Through a user namespace the other user id is this account's own.
        return {};
    }
    // Entering a folder takes the execute bit on each folder above it as well, so the walk goes
    // up: for /a/b/c it checks /a/b/c, /a/b and /a, and ends at the root, which has no relative
    // part. Mode 0750 bars others, 0711 does not. A folder whose status cannot be read is passed
    // over.
    for (fs::path at = fs::absolute(folder); at.has_relative_path(); at = at.parent_path()) {
        std::error_code error;
        const fs::perms perms = fs::status(at, error).permissions();
        if (!error && (perms & fs::perms::others_exec) == fs::perms::none) {
            return "other accounts cannot enter " + at.string() + ", on the way to " +
                   folder.string() + "; set TMPDIR to a folder they can reach";
        }
    }
    return {};
}

// A relative path for the caller to append to a folder. Its space and its letters beyond ASCII
// show up code that splits paths at spaces or takes a byte for a character.
fs::path downloadFolder() {
    return fs::path("Downloads") / "Quiz Łódź 测验";
}

// Puts the launcher before argv and gives the run the prefix's environment. With an empty argv it
// serves as a source of settings, as launchOf and wineserver use it.
Launch wineLaunch(const WinePrefix& prefix, const std::string& user,
                  std::vector<std::string> argv) {
    Launch launch;
    launch.argv = target().launcher;
    launch.argv.insert(launch.argv.end(), argv.begin(), argv.end());
    launch.cwd = prefix.root;
    // Assigns the whole list, so the prefix's own variables have to be added after it.
    launch.env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "WINEDEBUG=-all",
        // Wine reads and writes Unix file names, and USER, in the locale's character set.
        "LC_ALL=C.UTF-8",
    };
    // An unset DISPLAY stays unset rather than becoming an empty value.
    if (const char* display = std::getenv("DISPLAY")) {
        launch.env.push_back(std::string("DISPLAY=") + display);
    }
    useWinePrefix(launch, prefix, user);
    launch.stdoutFile = "/dev/null";
    launch.timeout = milliseconds(120000);
    return launch;
}

// Replaces earlier values, so a launch can be moved to another prefix or user. USER and LOGNAME
// are kept equal, since programs may consult either.
void useWinePrefix(Launch& launch, const WinePrefix& prefix, const std::string& user) {
    setEnvironment(launch, "HOME", prefix.home().string());
    setEnvironment(launch, "WINEPREFIX", prefix.prefix().string());
    setEnvironment(launch, "USER", user);
    setEnvironment(launch, "LOGNAME", user);
}

namespace {

Outcome wineserver(const WinePrefix& prefix, const char* option) {
    Launch launch = wineLaunch(prefix, prefix.user, {});
    // Drops the launcher: the server is a Unix program and is started directly. The environment
    // still tells it which prefix is meant.
    launch.argv = {target().wineServer.string(), option};
    return run(launch);
}

}  // namespace

// Builds the prefix from nothing and returns what failed, or an empty string. The order matters:
// stop an old server, clear the folders, start a new server, let wineboot fill the prefix, then
// replace links in the profile.
std::string makeWinePrefix(const WinePrefix& prefix) {
    std::error_code ignored;
    if (fs::exists(prefix.prefix())) {
        // A server left behind by an earlier run that did not end properly.
        wineserver(prefix, "-k");
    }
    // Comes after the old server has been told to stop, since a live one could still write into
    // the folder being removed.
    fs::remove_all(prefix.root, ignored);
    fs::create_directories(prefix.home());
    fs::create_directories(prefix.prefix());
    // With -p the server stays after its last client has gone, so later runs need not start one.
    // endWinePrefix has to stop it.
    const Outcome started = wineserver(prefix, "-p");
    if (started.exitCode != 0) {
        return "wineserver -p: " + describe(started);
    }
    const Outcome booted = run(wineLaunch(prefix, prefix.user, {"wineboot", "-i"}));
    if (booted.exitCode != 0) {
        return "wineboot -i: " + describe(booted);
    }
    // The profile's folders are real folders of the prefix, as on Windows, not Wine's links
    // into HOME: a path inside them stays on drive C:.
    std::vector<fs::path> links;
    // Links are gathered first and replaced afterwards, because changing a folder during its
    // iteration leaves it open which entries are seen.
    for (const auto& entry : fs::directory_iterator(prefix.profile(), ignored)) {
        if (entry.is_symlink(ignored)) {
            links.push_back(entry.path());
        }
    }
    for (const fs::path& link : links) {
        // Removes the link itself and leaves the folder it points to untouched.
        fs::remove(link, ignored);
        fs::create_directory(link, ignored);
    }
    resetDesktop(prefix);
    return {};
}

// The counterpart of the persistent start in makeWinePrefix. The outcome is not looked at.
void endWinePrefix(const WinePrefix& prefix) {
    wineserver(prefix, "-k");
}

void resetDesktop(const WinePrefix& prefix) {
    std::error_code ignored;
    fs::remove_all(prefix.desktop(), ignored);
    fs::create_directories(prefix.desktop(), ignored);
}

void setEnvironment(Launch& launch, std::string_view name, const std::string& value) {
    const std::string prefix = std::string(name) + "=";
    // The "=" is part of the match, so setting PATH leaves an entry such as PATHEXT alone. Every
    // earlier entry of the name goes, which leaves exactly one.
    std::erase_if(launch.env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    launch.env.push_back(prefix + value);
}

void WholeSystem::SetUp() {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    workspace = makeWorkspace();
    installProgram(workspace.bin(), "MAWQUIZ");
    installProgram(workspace.bin(), "MAWQUIZ_PART2");
    name = accountName();
    desktop = testDesktop(workspace);
    // makeWorkspace creates the home but not the Desktop folder in it, so the folder is made here.
    fs::create_directories(desktop);
}

void WholeSystem::TearDown() {
    // If setup ended before a workspace was made, the root is empty and this does nothing.
    removeWorkspace(workspace);
}

// Adds the private home to the plain launch, so that a follow-up started by the quiz does not
// write to the real desktop natively.
Launch WholeSystem::quizLaunch(std::string input) const {
    Launch launch = launchOf(workspace, workspace.bin() / "MAWQUIZ", std::move(input));
    useTestDesktop(workspace, launch);
    return launch;
}

// ---- The quiz ----

const std::array<QuizEntry, 13> kQuiz = {{
    {"which acid is produced by the stomach to aid in digestion?",
     {"acetic acid", "sulfuric acid", "nitric acid", "hydrochloric acid"},
     4},
    {"what is the muscular movement that helps mix and process food in the stomach?",
     {"segmentation", "swallowing", "churning", "peristalsis"},
     3},
    {"what lining prevents the stomach from digesting itself?",
     {"mucus layer", "serous membrane", "joking membrane", "keratin"},
     1},
    {"what's the term for when you'r stomach growls whilst everything else is silent?",
     {"gastroacousitc manifestation", "digestive symphony", "auditory gastronomy",
      "peristaltic serenade"},
     1},
    {"what is the medical term term for the sensation of butterflies in the stomach?",
     {"gastroflutteritis", "entomogastic sensation", "abdominal lepidopterism",
      "stomach papillon syndrome"},
     2},
    {"what diet was initiated by orvantes, where followers would eat exclusively thoughts and "
     "ideas",
     {"wisdom feast", "hunger for fear", "conceptual consuming", "Dinner"},
     4},
    {"which zelda character said the famous line 'i wonder what's for dinner'?",
     {"zelda", "link", "king harkinian", "gannon"},
     3},
    {"alright i'm sick of this shit let's ask some real questions",
     {"okay", "sure", "alright", "cool"},
     2},
    {"we hate Glendor right? that fuckin mod wannabe. he should go back to quillmarsh or "
     "wherever he came from",
     {"yes", "no", "i like him", "fuck you"},
     1},
    {"mossyhank042. thoughts?", {"love him", "smells shit", "ANSWER3", "ANSWER4"}, 2},
    {"sorry that it's not text input i can't figure out how to do this. i have history homework "
     "due and don't have time for this shit",
     {"ANSWER1", "ANSWER2", "ANSWER3", "ANSWER4"},
     4},
    {"who is the coolest nintendo character", {"mario", "zelda", "pikachu", "samus"}, 2},
    {"if you didn't answer zelda i h8 you. he's the coolest he's so funny he's mr. ytp",
     {"i did", "did not. he's stuid", "ans3", "ans4"},
     1},
}};

// One reply a line, beginning "4\n3\n1\n". The Enter that the closing prompt waits for is not
// included; a caller that needs it appends it.
std::string allRightReplies() {
    std::string replies;
    for (const auto& entry : kQuiz) {
        replies += std::to_string(entry.correct) + "\n";
    }
    return replies;
}

// The index counts from 0 and at() throws beyond the last question, while the options are shown
// from 1. The prompt has no line end, so on a pipe the verdict follows on the same line: "Your
// answer (1-4): Correct!".
std::string questionBlock(std::size_t index) {
    const QuizEntry& entry = kQuiz.at(index);
    std::string block = std::string(entry.text) + "\n";
    for (std::size_t i = 0; i < entry.options.size(); ++i) {
        block += std::to_string(i + 1) + ". " + std::string(entry.options[i]) + "\n";
    }
    return block + "Your answer (1-4): ";
}

std::string verdict(std::size_t index, bool right) {
    const QuizEntry& entry = kQuiz.at(index);
    if (right) {
        return "Correct!\n\n";
    }
    // The answer is stored as shown, from 1, hence the minus one for the array. Question 0 stores
    // 4, so options[3] gives "4. hydrochloric acid".
    return "Incorrect. The correct answer is: " + std::to_string(entry.correct) + ". " +
           std::string(entry.options.at(static_cast<std::size_t>(entry.correct - 1))) + "\n\n";
}

// Takes one letter a question: 'R' for right, and anything else counts as wrong. An 'R' followed
// by twelve 'W's ends with a score of 1/13. Line ends are "\n", for lines() to convert where the
// build needs it.
std::string quizTranscript(std::string_view verdicts) {
    EXPECT_EQ(verdicts.size(), kQuiz.size()) << "a verdict for each question";
    std::string transcript;
    int score = 0;
    // The length check above reports a mismatch but does not stop the function, so the loop also
    // stays within the shorter of the two.
    for (std::size_t i = 0; i < kQuiz.size() && i < verdicts.size(); ++i) {
        const bool right = verdicts[i] == 'R';
        score += right ? 1 : 0;
        transcript += questionBlock(i) + verdict(i, right);
    }
    // The total is written out, so it must change along with the size of kQuiz.
    return transcript + "Quiz completed. Your score: " + std::to_string(score) +
           "/13\nPress Enter to continue...";
}

// ---- The follow-up ----

std::string greetingAndQuestion(std::string_view name) {
    // Ends without a line end, as the prompt does, so whatever the program writes next follows on
    // the same line when input comes from a pipe.
    return "Hello, " + std::string(name) +
           "!\nDid you do well on the quiz? Be honest (Type 'yes' or 'no'): ";
}

std::string videoAddress() {
    // The host is joined in by the compiler, so the macro must expand to a string literal.
    return "https://" MAWQUIZ_VIDEO_HOST "/neonorchard/crowdloft/videos/YAY.mp4";
}

// What the handler's record must hold when it was called with the address as its single argument.
std::string videoRecord() {
    return standin::recordOf({videoAddress()});
}

}  // namespace mawtest
