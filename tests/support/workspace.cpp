#include "workspace.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "accounts.h"
#include "sandbox.h"
#include "snapshot.h"
#include "standin.h"
#include "target.h"
#include "wine.h"

namespace mawtest {

Workspace makeWorkspace() {
    std::string pattern = (fs::temp_directory_path() / "mawquiz-test-XXXXXX").string();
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
    installWebHandlerStandIn(workspace.handlers());
    return workspace;
}

void removeWorkspace(const Workspace& workspace) {
    if (workspace.root.empty()) {
        return;
    }
    std::error_code ignored;
    // A test may have made a folder unwritable; give it back before removing.
    for (const auto& entry : fs::recursive_directory_iterator(workspace.root, ignored)) {
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(workspace.root, ignored);
}

fs::path installProgram(const fs::path& folder, const std::string& name) {
    const fs::path built = target().programDir / (name + target().exeSuffix);
    const fs::path installed = folder / built.filename();
    fs::copy_file(built, installed, fs::copy_options::overwrite_existing);
    return installed;
}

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
    // Reading a FIFO or a device could block or never end: only a regular file is read.
    std::error_code error;
    if (fs::exists(file, error) && !fs::is_regular_file(file, error)) {
        return "<not a regular file: " + file.string() + ">";
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const fs::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

namespace {

// Under Wine: what a retry needs to start from the state before the first try. Every Windows
// process of the prefix is ended (what the failed try started among them), and the files that a
// run may touch are put back: the desktop, the records of the stand-ins.
std::function<std::function<void()>()> wineSnapshot(const Workspace& workspace) {
    const std::vector<fs::path> folders = {target().wine->desktop(), workspace.bin(),
                                           workspace.handlers()};
    return [folders] {
        std::vector<FolderSnapshot> taken;
        for (const fs::path& folder : folders) {
            taken.push_back(takeSnapshot(folder));
        }
        return std::function<void()>([taken] {
            endWinePrefix(*target().wine);
            for (const FolderSnapshot& snapshot : taken) {
                restore(snapshot);
            }
        });
    };
}

// Wine's own processes, which a run may start and which outlive it by design.
const std::vector<std::string> kWineServices = {
    "wineserver",  "services.exe", "winedevice.exe", "plugplay.exe", "explorer.exe",
    "svchost.exe", "rpcss.exe",    "conhost.exe",    "tabtip.exe",
};

}  // namespace

Launch launchOf(const Workspace& workspace, const fs::path& program, std::string input) {
    Launch launch;
    launch.argv = target().launcher;
    launch.argv.push_back(program.string());
    launch.cwd = workspace.cwd();
    launch.input = std::move(input);
    if (target().underWine) {
        const Launch wine = wineLaunch(*target().wine, target().wine->user, {});
        launch.env = wine.env;
        launch.endOnTimeout = wine.endOnTimeout;
        launch.unwaitedDescendants = kWineServices;
    }
    setEnvironment(launch, "PATH", workspace.handlers().string() + ":/usr/local/bin:/usr/bin:/bin");
    setEnvironment(launch, "TERM", "dumb");
    if (target().underWine) {
        // Wine is slow to start the first time a test runs after others.
        launch.timeout = milliseconds(60000);
        // Now and then, as a Wine process ends after the program has returned, Wine 8 on this
        // glibc trips an assertion of the dynamic loader and exits with 127. That message is
        // Wine's own; the run is made again from the state before it.
        launch.surroundingsFault = "Inconsistency detected by ld.so";
        launch.tries = 3;
        launch.snapshot = wineSnapshot(workspace);
        // A run that fails without a word is the program's failure until shown otherwise; what
        // Wine did in it is traced for the failure message.
        launch.traceOnSilentFailure = {"WINEDEBUG=+process,+loaddll,+seh"};
    } else {
        launch.env.push_back("LC_ALL=C");
        launch.env.push_back("HOME=" + (workspace.root / "nohome").string());
        // Natively nothing that the web handler writes may reach the program's streams. Under
        // Wine, winebrowser passes its own streams on to the handler, which is Wine's affair.
        launch.env.push_back("MAWQUIZ_HANDLER_TALKS=1");
        // The fence, always: the program's home is the workspace's, so that whatever it
        // writes to a desktop lands there, never on the real account's.
        mountWorkspaceHome(workspace, launch, accountHome());
    }
    return launch;
}

void mountWorkspaceHome(const Workspace& workspace, Launch& launch, const fs::path& home) {
    launch.sandbox.homeReplacement = workspace.home();
    launch.sandbox.accountHome = home;
    launch.sandbox.keep = {workspace.root};
}

void useRealAccount(Launch& launch, std::string_view reason) {
    ::testing::Test::RecordProperty("real_account", std::string(reason));
    launch.sandbox.homeReplacement.clear();
    launch.sandbox.accountHome.clear();
    launch.sandbox.keep.clear();
}

void setEnvironment(Launch& launch, std::string_view name, const std::string& value) {
    const std::string prefix = std::string(name) + "=";
    std::erase_if(launch.env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    launch.env.push_back(prefix + value);
}

}  // namespace mawtest
