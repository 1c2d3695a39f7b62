// A DLL planted where the programs land: beside the executables (a Downloads folder) and in the
// working directory, named after a DLL that the programs or the system DLLs in them load by
// bare name while they run. Wine is told to prefer a DLL found on disk to its own for each of
// those names, as Windows does for every DLL that is not a KnownDLL. The planted DLL leaves a
// marker wherever it is loaded; on no path of either program may one appear. A control program
// that loads such a DLL by bare name, without limiting the search, shows that the planting
// itself works.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "standin.h"
#include "target.h"
#include "texts.h"
#include "wine.h"
#include "workspace.h"

namespace mawtest {
namespace {

// uxtheme.dll is what the shell loads by name under Wine (WINEDEBUG=+loaddll shows it); the
// rest are DLLs that planting attacks on Windows programs commonly use, which the shell and
// the libraries behind it load by name there. Left out: the DLLs that Wine loads at process
// start as imports of its own system DLLs (version.dll, zlib1.dll), before any code of the
// program runs; Windows loads those of a KnownDLL from the system folder.
const std::vector<std::string> kPlantedNames = {
    "uxtheme",  "dwmapi",  "cryptbase", "profapi", "propsys",     "userenv", "winmm",
    "wtsapi32", "urlmon",  "iertutil",  "wininet", "secur32",     "mpr",     "netapi32",
    "shdocvw",  "ieframe", "winhttp",   "dbghelp", "textshaping",
};

class DllPlanting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(target().underWine);
        quiz = installProgram(workspace.bin(), "MAWQUIZ");
        followUp = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        for (const fs::path& folder : {workspace.bin(), workspace.cwd()}) {
            for (const std::string& name : kPlantedNames) {
                fs::copy_file(crossBuilt("planted_dll"), folder / (name + ".dll"));
            }
        }
        resetTestDesktop(workspace);
    }

    void TearDown() override {
        resetTestDesktop(workspace);
    }

    // A launch of `program` with Wine preferring the planted DLLs to its own.
    Launch planted(const fs::path& program, std::string input) const {
        Launch launch = launchOf(workspace, program, std::move(input));
        std::string overrides;
        for (const std::string& name : kPlantedNames) {
            overrides += name + "=n,b;";
        }
        setEnvironment(launch, "WINEDLLOVERRIDES", overrides);
        // Whatever the program started has ended when the run returns, so that every marker it
        // could leave is there.
        launch.awaitDescendants = true;
        return launch;
    }

    // The markers that the planted DLLs left: "<dll>.loaded-by-<program>".
    std::vector<std::string> markers() const {
        std::vector<std::string> found;
        for (const fs::path& folder : {workspace.bin(), workspace.cwd()}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name.find(".loaded-by-") != std::string::npos) {
                    found.push_back(folder.filename().string() + "/" + name);
                }
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    fs::path quiz;
    fs::path followUp;
};

TEST_F(DllPlanting, NoPathOfEitherProgramLoadsWhatAControlProgramLoads) {
    // The control: a program that loads uxtheme.dll by bare name loads the planted copy.
    const fs::path control = workspace.bin() / "load-by-name.exe";
    fs::copy_file(crossBuilt("load_by_name"), control);
    Launch loadByName = planted(control, "");
    loadByName.argv.push_back("uxtheme.dll");
    const Outcome loaded = run(loadByName);
    ASSERT_EQ(loaded.exitCode, 0) << describe(loaded);
    ASSERT_EQ(markers(), std::vector<std::string>{"bin/uxtheme.dll.loaded-by-load-by-name.exe"})
        << "the planting itself does not work here";
    fs::remove(workspace.bin() / "uxtheme.dll.loaded-by-load-by-name.exe");

    // The quiz's hand-off: the follow-up started beside it reads no answer and ends. Wine's
    // trace of the DLLs loaded shows that it started (its process inherits the quiz's standard
    // error), and the run waits until it has ended, so that every marker it could leave is there.
    Launch handOffLaunch = planted(quiz, allRightReplies() + "\n");
    setEnvironment(handOffLaunch, "WINEDEBUG", "+loaddll");
    handOffLaunch.awaitDescendants = true;
    const Outcome handOff = run(handOffLaunch);
    EXPECT_EQ(handOff.exitCode, 0) << describe(handOff);
    EXPECT_TRUE(
        std::regex_search(handOff.err, std::regex("Loaded L\"[^\"]*MAWQUIZ_PART2\\.exe\" at")))
        << "the follow-up did not start:\n"
        << handOff.err;

    // "yes": the video handed to the shell.
    const Outcome yes = run(planted(followUp, "yes\n"));
    EXPECT_EQ(yes.exitCode, 0) << describe(yes);
    EXPECT_EQ(waitForFile(workspace.webRecord(), milliseconds(30000)), videoRecord());

    // "no": the result file on the desktop.
    const Outcome no = run(planted(followUp, "no\n"));
    EXPECT_EQ(no.exitCode, 0) << describe(no);
    EXPECT_EQ(readFile(testDesktop(workspace) / "QuizResult.txt"), lines(kResultLine));

    // An invalid answer.
    const Outcome invalid = run(planted(followUp, "maybe\n"));
    EXPECT_EQ(invalid.exitCode, 1) << describe(invalid);

    EXPECT_EQ(markers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mawtest
