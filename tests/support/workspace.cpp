#include "workspace.h"

#include <stdlib.h>

#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "settings.h"
#include "standin.h"
#include "target.h"

namespace mawtest {

Workspace makeWorkspace() {
    std::string pattern = (fs::temp_directory_path() / "mawquiz-test-XXXXXX").string();
    // mkdtemp writes the name it picks over the X's in place, so `pattern` is the root's real path
    // afterwards.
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

bool keepingFailedTest() {
    const char* keep = std::getenv("MAWQUIZ_KEEP_FAILED");
    return keep != nullptr && cmakeTrue(keep) && ::testing::Test::HasFailure();
}

void removeWorkspace(const Workspace& workspace) {
    if (workspace.root.empty()) {
        return;
    }
    if (keepingFailedTest()) {
        std::cerr << "note: MAWQUIZ_KEEP_FAILED is set: the failed test's folder is kept, "
                  << workspace.root.string() << "\n";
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

}  // namespace mawtest
