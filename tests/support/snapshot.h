// A folder's state, kept so that it can be put back: what a retry needs to start where its
// first try did.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace mawtest {

// One entry of a folder as a snapshot keeps it: what it is, and what it holds where that is
// small (records, a desktop's files; not the programs, which no run changes).
struct Entry {
    std::filesystem::file_type type = std::filesystem::file_type::none;
    std::string content;  // a small regular file's bytes, or a link's target
    bool kept = false;    // `content` holds the file's bytes
};

struct FolderSnapshot {
    std::filesystem::path folder;
    std::map<std::filesystem::path, Entry> entries;  // by path, everything below the folder
};

FolderSnapshot takeSnapshot(const std::filesystem::path& folder);
// Puts the folder back as the snapshot had it: what came since is removed, and what went or
// changed is made again, but for a regular file over 64 KiB, whose bytes the snapshot does not
// keep: one that changed stays as it is, and one that went stays gone.
void restore(const FolderSnapshot& snapshot);

}  // namespace mawtest
