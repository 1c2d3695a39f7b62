#include "desktop.h"

#include "sandbox-probes.h"
#include "sandbox.h"
#include "target.h"
#include "wine.h"

namespace mawtest {

fs::path testDesktop(const Workspace& workspace) {
    if (target().underWine) {
        return target().wine->desktop();
    }
    return workspace.home() / "Desktop";
}

void resetTestDesktop(const Workspace& workspace) {
    if (keepingFailedTest()) {
        return;  // the failed test's desktop stays for a look
    }
    if (target().underWine) {
        resetDesktop(*target().wine);
        return;
    }
    std::error_code ignored;
    fs::remove_all(testDesktop(workspace), ignored);
    fs::create_directories(testDesktop(workspace), ignored);
}

std::string testDesktopUnavailable() {
    return target().underWine ? std::string() : privateHomeUnavailable();
}

}  // namespace mawtest
