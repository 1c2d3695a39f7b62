#include "desktop.h"

namespace mawtest {

void resetTestDesktop(const Workspace& workspace) {
    if (keepingFailedTest()) {
        return;  // the failed test's desktop stays for a look
    }
    std::error_code ignored;
    fs::remove_all(testDesktop(workspace), ignored);
    fs::create_directories(testDesktop(workspace), ignored);
}

}  // namespace mawtest
