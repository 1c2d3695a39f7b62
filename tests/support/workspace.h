// A private folder for each test, the programs installed into it, and launches of them with a
// controlled environment.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "run.h"

namespace mawtest {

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
void removeWorkspace(const Workspace& workspace);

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

// Waits up to `within` for `file` to appear; its content, or "" if it did not.
std::string waitForFile(const std::filesystem::path& file, milliseconds within);
// The content of `file`; "" when there is none, and a note in angle brackets when it is not a
// regular file (a FIFO, a device), which is never opened.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view content);

// A launch of `program` in the workspace, with a controlled environment. Natively it is fenced:
// the workspace's home is mounted over the account's home (so that the program's desktop is
// the workspace's), unless the test asks for the real account with useRealAccount. Under Wine
// the prefix of the tests is the fence.
Launch launchOf(const Workspace& workspace, const std::filesystem::path& program,
                std::string input = "");

// Mounts the workspace's home over `home`, an account's home folder, for `launch`, the
// workspace kept reachable (native only). launchOf does so for the tests' own account.
void mountWorkspaceHome(const Workspace& workspace, Launch& launch,
                        const std::filesystem::path& home);

// Lets `launch` see the real account's home, for the `reason` given (recorded in the test's
// result).
void useRealAccount(Launch& launch, std::string_view reason);

// Sets the environment variable `name` of `launch`, replacing an earlier value.
void setEnvironment(Launch& launch, std::string_view name, const std::string& value);

}  // namespace mawtest
