// A private folder for each test, and the programs installed into it.
#pragma once

#include <filesystem>
#include <string>

namespace mawtest {

namespace fs = std::filesystem;

// A private folder for one test:
//   bin/       the programs, as a user's installation holds them
//   cwd/       the working directory of the runs
//   handlers/  first on PATH: a stand-in "xdg-open" that records its arguments
//   home/      mounted over the account's home for sandboxed runs (native only)
struct Workspace {
    std::filesystem::path root;
    std::filesystem::path bin() const {
        return root / "bin";
    }
    std::filesystem::path cwd() const {
        return root / "cwd";
    }
    std::filesystem::path handlers() const {
        return root / "handlers";
    }
    std::filesystem::path home() const {
        return root / "home";
    }
    // Where the stand-in "xdg-open" records what it was given.
    std::filesystem::path webRecord() const {
        return handlers() / "xdg-open.record";
    }
    // Where it records what descriptors it was given.
    std::filesystem::path webStreams() const {
        return handlers() / "xdg-open.streams";
    }
};

Workspace makeWorkspace();
// Removes the workspace; but where MAWQUIZ_KEEP_FAILED is true (as CMake reads it: 1, ON,
// YES...) and the test has failed so far, it keeps it for a look and says where on standard
// error.
void removeWorkspace(const Workspace& workspace);
// Whether a failed test's folders are to be kept as they are (MAWQUIZ_KEEP_FAILED, above, and
// the test has failed so far): a TearDown then leaves the desktop it would empty.
bool keepingFailedTest();

// A workspace that is removed however the test leaves its scope, a failed ASSERT included.
struct ScopedWorkspace {
    Workspace workspace = makeWorkspace();
    ScopedWorkspace() = default;
    ScopedWorkspace(const ScopedWorkspace&) = delete;
    ScopedWorkspace& operator=(const ScopedWorkspace&) = delete;
    ~ScopedWorkspace() {
        removeWorkspace(workspace);
    }
};

// Copies the built program `name` ("MAWQUIZ", "MAWQUIZ_PART2") into `folder`; its new path.
std::filesystem::path installProgram(const std::filesystem::path& folder, const std::string& name);

}  // namespace mawtest
