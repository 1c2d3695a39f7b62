// A file as the kernel keeps it, for the tests of the save: its inode, owner, group, mode and
// every extended attribute that the caller can see, as raw bytes (the POSIX ACLs among them),
// shown as getfacl and getfattr show them; ACLs made by libacl from getfacl's text; and the
// kernel's own answer to whether a given user, with given groups, may read, write or execute a
// file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mawtest {

// Which of a file's or a folder's ACLs.
enum class AclType { access, folderDefault };

// Sets the ACL `type` of `path` from getfacl's short text ("u::rw-,u:5555:r--,g::---,m::rw-,
// o::---"), by libacl (acl_from_text, acl_set_file). An empty text takes an access ACL's
// extended entries away (the mode stays), or a folder's default ACL. errno's text on failure.
std::string setAcl(const std::filesystem::path& path, AclType type, const std::string& text);

// "rwx", "r--"...
std::string bits(unsigned permissions);

// A file as it was read: which file it is, who owns it, its mode (set-id bits too) and every
// extended attribute by name, its value byte for byte.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t names = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::map<std::string, std::string> attributes;
    // The ACL as getfacl shows it, read when the state was (libacl's acl_to_any_text).
    std::string aclText;
};

// The state of `file` (never followed); a test failure when it cannot be read.
FileState fileStateOf(const std::filesystem::path& file);
// As getfacl and getfattr show it, a line each, each indented by `indent`: the file's inode and
// names, its mode, owner, group, set-id flags, the ACL's entries (the mode's where it has no
// ACL), then each other attribute as name="value" (0x and hex where it is not text).
std::string getfaclText(const FileState& state, const std::string& indent = "    ");

// What makes `now` another file than `old` to whoever looks: its owner, group or permission
// bits, an extended attribute gained, lost or changed by one byte, or a set-id bit gained.
// Set-id bits may be lost (no save keeps them), and the attributes named in `mayBeLost` may be
// gone. Inode and names are not compared. One line each, indented; empty when none.
std::string inexactness(const FileState& old, const FileState& now,
                        const std::set<std::string>& mayBeLost = {});

// Someone who might open a file: a user id, its group id, and its supplementary groups.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
std::string describe(const Identity& identity);

// What the kernel lets `identity` do with the entry `name` of the folder held open as `folder`:
// read (4), write (2), execute (1). A child takes the identity's groups and ids, real and
// effective alike, and asks with the raw faccessat system call, which checks the real ids (the C
// library's faccessat with AT_EACCESS may fall back to a look at the mode bits alone). Asked
// relative to the folder, so that the folders on the way there do not matter, only the folder
// itself, which the identity must be able to search. The process must be root (of the initial
// user namespace, or of one of subordinate ids) to take another identity. None when the child
// could not take the identity or ask.
std::optional<unsigned> kernelAllows(int folder, const std::string& name, const Identity& identity);

// The kernel's answers for each of `everyone`, in their order.
std::vector<std::optional<unsigned>> kernelAnswers(int folder, const std::string& name,
                                                   const std::vector<Identity>& everyone);
// Whom the kernel answers otherwise after than before (or could not be asked for), and how, a
// line each, indented; empty when nobody.
std::string changedAnswers(const std::vector<Identity>& everyone,
                           const std::vector<std::optional<unsigned>>& before,
                           const std::vector<std::optional<unsigned>>& after);

}  // namespace mawtest
