// Folder snapshots, from which a retry starts.
#include <gtest/gtest.h>

#include "files.h"
#include "snapshot.h"
#include "workspace.h"

namespace mawtest {
namespace {

// What a retry under Wine puts back: a folder as it was, whatever the failed try did to it.
TEST(Run, ASnapshotPutsAFolderBackAsItWas) {
    const ScopedWorkspace scoped;
    const fs::path folder = scoped.workspace.root / "desktop";
    fs::create_directories(folder / "kept folder");
    writeFile(folder / "earlier.txt", "an earlier file\n");
    fs::create_symlink("earlier.txt", folder / "link");
    const FolderSnapshot snapshot = takeSnapshot(folder);

    writeFile(folder / "earlier.txt", "changed\n");
    fs::remove(folder / "link");
    fs::remove_all(folder / "kept folder");
    writeFile(folder / "QuizResult.txt", "made by the failed try\n");
    restore(snapshot);

    EXPECT_EQ(readFile(folder / "earlier.txt"), "an earlier file\n");
    EXPECT_EQ(fs::read_symlink(folder / "link"), "earlier.txt");
    EXPECT_TRUE(fs::is_directory(folder / "kept folder"));
    EXPECT_FALSE(fs::exists(folder / "QuizResult.txt"));
}

}  // namespace
}  // namespace mawtest
