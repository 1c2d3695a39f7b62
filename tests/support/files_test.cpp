// The special files that tests plant: each is the kind that it is asked for, since the tests
// that plant one would pass as well over a plain file in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "files.h"
#include "workspace.h"

namespace mawtest {
namespace {

// The kind of file at `at`, as lstat sees it; 0 where there is none.
mode_t kindAt(const fs::path& at) {
    struct stat status {};
    return ::lstat(at.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

TEST(Files, EachSpecialFileIsOfItsKind) {
    const ScopedWorkspace scoped;
    const fs::path root = scoped.workspace.root;
    ASSERT_EQ(makeSpecialFile(root / "fifo", SpecialFile::Fifo), "");
    EXPECT_EQ(kindAt(root / "fifo"), S_IFIFO);
    ASSERT_EQ(makeSpecialFile(root / "socket", SpecialFile::Socket), "");
    EXPECT_EQ(kindAt(root / "socket"), S_IFSOCK);
    ASSERT_EQ(makeSpecialFile(root / "zero", SpecialFile::LinkToDevZero), "");
    EXPECT_EQ(kindAt(root / "zero"), S_IFLNK);
    EXPECT_EQ(fs::read_symlink(root / "zero"), "/dev/zero");
    // A device node needs CAP_MKNOD: without it, the helper says so, and makes nothing.
    const std::string device = makeSpecialFile(root / "device", SpecialFile::DevZeroDevice);
    if (device.empty()) {
        struct stat status {};
        ASSERT_EQ(::lstat((root / "device").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        EXPECT_EQ(status.st_rdev, ::makedev(1, 5));
    } else {
        EXPECT_EQ(kindAt(root / "device"), 0U) << device;
    }
    // A second file at a name that is taken is an error, not a silent success.
    EXPECT_NE(makeSpecialFile(root / "fifo", SpecialFile::Socket), "");
}

}  // namespace
}  // namespace mawtest
