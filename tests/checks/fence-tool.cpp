// The fence for the checks that are scripts, and the check that no test's run can reach the
// account's desktop:
//   fence-tool run INPUT PROGRAM
//       runs PROGRAM where it lies, as the suites run the programs (support/launch.h): in a
//       workspace of its own, whose home lies over the account's home in a private mount
//       namespace (PROGRAM's folder kept reachable), with the stand-in web handler first on
//       PATH and an environment of its own, INPUT on its standard input. Prints its output,
//       then its standard error, and ends with its status (docs.first-command).
//   fence-tool canary COMMANDS QUIZ FOLLOWUP PROBE
//       runs each test command in the file COMMANDS (one argument a line, the working folder
//       first, a blank line after each command) with an empty canary folder over the account's
//       home, HOME and XDG_CONFIG_HOME inside it, and the desktop probe in the follow-up's place:
//       each argument that names FOLLOWUP or QUIZ names the probe, or a copy of QUIZ, in a folder
//       of their own, in which the quiz starts the probe as its follow-up; each -DWORK= folder is
//       one of the canary's. The probe writes to the desktop of its account, found as the
//       follow-up finds it: a test that runs the programs behind the fence leaves the canary's
//       desktop empty. Fails when a command left anything there, or when no command started the
//       probe at all (checks.fence).
// Where the fence cannot be had (no user namespaces, say), either says why and ends with 77.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"
#include "files.h"
#include "launch.h"
#include "sandbox-probes.h"
#include "workspace.h"

extern char** environ;

namespace mawtest {
namespace {

namespace fs = std::filesystem;

int runFenced(const fs::path& input, const fs::path& program) {
    ScopedWorkspace scoped;
    Launch launch = launchOf(scoped.workspace, program, readFile(input));
    // The program and what lies beside it (its follow-up) stay reachable where they lie in the
    // home, as a build tree may.
    launch.sandbox.keep.push_back(program.parent_path());
    launch.timeout = milliseconds(60000);
    const Outcome outcome = run(launch);
    std::cout << outcome.out << outcome.err << std::flush;
    if (!outcome.setupError.empty() || outcome.timedOut || outcome.exitCode < 0) {
        std::cerr << "fence-tool: " << describe(outcome) << "\n";
        return 125;
    }
    return outcome.exitCode;
}

// A test's command: its working folder and its arguments.
struct Command {
    fs::path folder;
    std::vector<std::string> argv;
};

std::vector<Command> commandsIn(const fs::path& file) {
    std::vector<Command> commands;
    std::ifstream in(file);
    Command command;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && command.folder.empty()) {
            command.folder = line;
        } else if (!line.empty()) {
            command.argv.push_back(line);
        } else if (!command.argv.empty()) {
            commands.push_back(std::exchange(command, {}));
        }
    }
    return commands;
}

// `text` with every `from` in it replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The entries of the canary's desktop after `command` has run with the canary over the account's
// home; how many times the probe started, in `started`.
std::vector<std::string> runInCanary(const Command& command, const fs::path& quiz,
                                     const fs::path& followUp, const fs::path& probe,
                                     int& started) {
    ScopedWorkspace scoped;
    const Workspace& canary = scoped.workspace;
    const fs::path home = accountHome();
    const fs::path desktop = canary.home() / "Desktop";
    fs::create_directories(desktop);
    fs::create_directories(canary.home() / ".config");
    const fs::path copy = canary.bin() / quiz.filename();
    fs::copy_file(quiz, copy);
    fs::copy_file(probe, canary.bin() / followUp.filename());

    Launch launch;
    launch.cwd = command.folder;
    for (const std::string& argument : command.argv) {
        launch.argv.push_back(
            argument.starts_with("-DWORK=")
                ? "-DWORK=" + (canary.cwd() / "work").string()
                : replaced(replaced(argument, followUp.string(),
                                    (canary.bin() / followUp.filename()).string()),
                           quiz.string(), copy.string()));
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        launch.env.emplace_back(*entry);
    }
    setEnvironment(launch, "HOME", home.string());
    setEnvironment(launch, "XDG_CONFIG_HOME", (home / ".config").string());
    launch.sandbox.homeReplacement = canary.home();
    launch.sandbox.accountHome = home;
    // What the command works in stays reachable, where it lies in the home.
    launch.sandbox.keep = {canary.root, command.folder, fs::temp_directory_path()};
    for (const std::string& argument : command.argv) {
        const fs::path named = argument.substr(argument.find('=') + 1);
        std::error_code ignored;
        if (named.is_absolute() && fs::is_directory(named, ignored)) {
            launch.sandbox.keep.push_back(named);
        }
    }
    launch.timeout = milliseconds(300000);
    const Outcome outcome = run(launch);
    if (!outcome.setupError.empty()) {
        std::cerr << "fence-tool: " << describe(outcome) << "\n";
    }
    std::istringstream starts(readFile(canary.bin() / "desktop-probe.started"));
    for (std::string line; std::getline(starts, line);) {
        ++started;
    }
    return entriesBelow(desktop);
}

int checkCanary(const fs::path& commands, const fs::path& quiz, const fs::path& followUp,
                const fs::path& probe) {
    int failures = 0;
    int startedInAll = 0;
    const std::vector<Command> all = commandsIn(commands);
    for (const Command& command : all) {
        int started = 0;
        const std::vector<std::string> left = runInCanary(command, quiz, followUp, probe, started);
        startedInAll += started;
        std::string shown;
        for (const std::string& entry : left) {
            shown += " " + entry;
        }
        std::cout << (left.empty() ? "fenced" : "NOT FENCED") << ": the probe started " << started
                  << " time(s), the canary's desktop holds" << (left.empty() ? " nothing" : shown)
                  << ":";
        for (const std::string& argument : command.argv) {
            std::cout << " " << argument;
        }
        std::cout << "\n";
        failures += left.empty() ? 0 : 1;
    }
    if (startedInAll == 0) {
        std::cout << "none of the " << all.size()
                  << " command(s) started the probe: nothing was tried\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace mawtest

// The status that says that the fence cannot be had on this machine (the scripts then skip).
constexpr int kUnavailable = 77;

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (const std::string missing = mawtest::privateHomeUnavailable(); !missing.empty()) {
        std::cout << "the fence cannot be had here: " << missing << "\n";
        return kUnavailable;
    }
    if (arguments.size() == 3 && arguments[0] == "run") {
        return mawtest::runFenced(arguments[1], arguments[2]);
    }
    if (arguments.size() == 5 && arguments[0] == "canary") {
        return mawtest::checkCanary(arguments[1], arguments[2], arguments[3], arguments[4]);
    }
    std::cerr << "usage: fence-tool run INPUT PROGRAM | canary COMMANDS QUIZ FOLLOWUP PROBE\n";
    return 2;
}
