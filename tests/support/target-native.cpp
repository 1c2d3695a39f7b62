// The native build: the programs run directly, each launch fenced off the real account.
#include "target.h"

#include <cerrno>
#include <cstring>

#include "accounts.h"
#include "desktop.h"
#include "launch.h"
#include "sandbox-probes.h"

namespace mawtest {

const Target& target() {
    static const Target native{
        .name = "native",
        .programDir = MAWQUIZ_PROGRAM_DIR,
        .standInFollowUp = MAWQUIZ_STANDIN,
        .exeSuffix = "",
        .launcher = {},
        .lineEnd = "\n",
        .underWine = false,
    };
    return native;
}

std::string logonName() {
    return accountName();
}

std::string fileNotFoundWords() {
    return std::strerror(ENOENT);
}

Launch targetLaunch(const Workspace& workspace) {
    Launch launch;
    launch.env.push_back("LC_ALL=C");
    launch.env.push_back("HOME=" + (workspace.root / "nohome").string());
    // Nothing that the web handler writes may reach the program's streams. (Under Wine,
    // winebrowser passes its own streams on to the handler, which is Wine's affair.)
    launch.env.push_back("MAWQUIZ_HANDLER_TALKS=1");
    // The fence, always: the program's home is the workspace's, so that whatever it writes to a
    // desktop lands there, never on the real account's.
    mountWorkspaceHome(workspace, launch, accountHome());
    return launch;
}

fs::path testDesktop(const Workspace& workspace) {
    return workspace.home() / "Desktop";
}

std::string testDesktopUnavailable() {
    return privateHomeUnavailable();
}

}  // namespace mawtest
