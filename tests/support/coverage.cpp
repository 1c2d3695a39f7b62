#include "coverage.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace mawtest {

#if defined(MAWQUIZ_COVERAGE_DATA)
namespace {

namespace fs = std::filesystem;

// A run whose folder is not gathered yet.
struct Run {
    fs::path folder;
    std::string test;
    std::string command;
    bool ofAProgram = false;
    std::string retried;
};

struct Runs {
    fs::path root;  // this process's folder of run folders, in the temporary folder
    int started = 0;
    std::vector<Run> pending;
};

Runs& runs() {
    static Runs all;
    return all;
}

// Whether `argument` is the path of either program, and whether of a Windows executable. A bare
// name is no run of it: a helper's argument (a window's title, a process to attach to).
bool namesAProgram(std::string_view argument, bool& windows) {
    const std::size_t slash = argument.find_last_of("/\\");
    if (slash == std::string_view::npos) {
        return false;
    }
    const std::string_view name = argument.substr(slash + 1);
    for (const std::string_view program : {"MAWQUIZ", "MAWQUIZ_PART2"}) {
        if (name == program) {
            windows = false;
            return true;
        }
        if (name.size() == program.size() + 4 && name.starts_with(program) &&
            name.ends_with(".exe")) {
            windows = true;
            return true;
        }
    }
    return false;
}

std::string currentTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info == nullptr ? std::string("(outside every test)")
                           : std::string(info->test_suite_name()) + "." + info->name();
}

// The test executable's name: which suites the test is of.
std::string testProgram() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string("(unknown)") : self.filename().string();
}

// A folder that every user id may write, or empty.
fs::path makeOpenFolder(const fs::path& path) {
    std::error_code error;
    fs::create_directory(path, error);
    fs::permissions(path, fs::perms::all, error);
    return error ? fs::path() : path;
}

fs::path processRoot() {
    Runs& all = runs();
    if (all.root.empty()) {
        std::string pattern = (fs::temp_directory_path() / "mawquiz-coverage-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp for the coverage data failed";
            return {};
        }
        all.root = pattern;
        // Passable for every user id; each run's folder below is theirs to write.
        std::error_code ignored;
        fs::permissions(all.root,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        ignored);
    }
    return all.root;
}

std::string safeName(std::string text) {
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '.'); }, '_');
    return text.substr(0, 120);
}

// Gives back every folder below `folder` to its owner, so that it can be read and removed: a run
// under a tight umask may have made them unreadable.
void openUp(const fs::path& folder) {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

// Moves each pending run's folder into the build tree's coverage-data/runs/, with what made it.
void gather() {
    Runs& all = runs();
    for (const Run& run : all.pending) {
        std::error_code ignored;
        if (!run.ofAProgram && fs::is_empty(run.folder, ignored)) {
            // A run of another program, which wrote nothing: nothing to report.
            fs::remove(run.folder, ignored);
            continue;
        }
        std::string pattern =
            std::string(MAWQUIZ_COVERAGE_DATA) + "/runs/" + safeName(run.test) + ".XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot gather the coverage data of a run into "
                          << MAWQUIZ_COVERAGE_DATA "/runs";
            continue;
        }
        const fs::path gathered = pattern;
        std::ofstream(gathered / "run.txt")
            << "test: " << run.test << "\nin: " << testProgram() << "\ncommand: " << run.command
            << "\nof a program: " << (run.ofAProgram ? "yes" : "no") << "\nretried: " << run.retried
            << "\n";
        openUp(run.folder);
        std::error_code error;
        fs::copy(run.folder, gathered, fs::copy_options::recursive, error);
        if (error) {
            std::ofstream(gathered / "gathering-failed.txt") << error.message() << "\n";
        }
        fs::remove_all(run.folder, error);
    }
    all.pending.clear();
}

// Gathers the runs of each test when it ends, and those made outside every test at the end.
struct Gatherer : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        gather();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        gather();
        if (!runs().root.empty()) {
            std::error_code ignored;
            fs::remove_all(runs().root, ignored);
        }
    }
};

const bool gathererListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Gatherer);
    return true;
}();

}  // namespace

void measureCoverage(const std::vector<std::string>& argv, std::vector<std::string>& env,
                     Sandbox& sandbox) {
    // Every run gets the settings: a program that the run starts in turn (a shell's, a
    // launcher's) writes its data there too. Only a run whose command names either program by
    // its path must leave data.
    bool windows = false;
    const bool ofAProgram = std::any_of(argv.begin(), argv.end(), [&](const std::string& argument) {
        return namesAProgram(argument, windows);
    });
    const bool underWine = std::any_of(argv.begin(), argv.end(), [](const std::string& argument) {
        return fs::path(argument).filename().string().starts_with("wine");
    });
    const fs::path root = processRoot();
    if (root.empty()) {
        return;
    }
    Runs& all = runs();
    const fs::path folder = makeOpenFolder(root / ("run-" + std::to_string(++all.started)));
    Run run{folder, currentTest(), "", ofAProgram, ""};
    for (const std::string& argument : argv) {
        run.command += (run.command.empty() ? "" : " ") + argument;
    }
    all.pending.push_back(run);
    if (folder.empty()) {
        // Gathered as a run that left nothing: the report names it.
        return;
    }
    // The build tree's path is stripped from each data file's path, so that the folder mirrors
    // the build tree (the Windows build's lies inside it). Windows programs see the Unix root as
    // Wine's drive Z:, and would put a path without a drive on their current drive.
    constexpr std::string_view build = MAWQUIZ_COVERAGE_BUILD;
    const auto depth = std::count(build.begin(), build.end(), '/');
    const std::string prefix = (windows || underWine ? "Z:" : "") + folder.string();
    std::erase_if(env, [](const std::string& entry) { return entry.starts_with("GCOV_"); });
    env.push_back("GCOV_PREFIX=" + prefix);
    env.push_back("GCOV_PREFIX_STRIP=" + std::to_string(depth));
    env.push_back("GCOV_ERROR_FILE=" + prefix + "/libgcov-messages.txt");
    if (!sandbox.homeReplacement.empty()) {
        sandbox.keep.push_back(folder);
    }
}

void noteCoverageRetry(const std::string& fault) {
    if (!runs().pending.empty()) {
        runs().pending.back().retried = fault;
    }
}
#else
void measureCoverage(const std::vector<std::string>&, std::vector<std::string>&, Sandbox&) {}

void noteCoverageRetry(const std::string&) {}
#endif

}  // namespace mawtest
