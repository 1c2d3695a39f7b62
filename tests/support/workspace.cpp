#include "workspace.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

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
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const fs::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

Launch launchOf(const Workspace& workspace, const fs::path& program, std::string input) {
    Launch launch;
    launch.argv = target().launcher;
    launch.argv.push_back(program.string());
    launch.cwd = workspace.cwd();
    launch.input = std::move(input);
    if (target().underWine) {
        const Launch wine = wineLaunch(target().wine, target().wine.user, {});
        launch.env = wine.env;
        launch.endOnTimeout = wine.endOnTimeout;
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
        // Rarer, seen under load: a launch that ends with 1 before the program writes a byte.
        launch.silentFailureIsSurroundings = true;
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

void setEnvironment(Launch& launch, std::string_view name, const std::string& value) {
    const std::string prefix = std::string(name) + "=";
    std::erase_if(launch.env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    launch.env.push_back(prefix + value);
}

}  // namespace mawtest
