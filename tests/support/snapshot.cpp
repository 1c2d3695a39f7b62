/*
 * Records a folder's tree in memory and later brings the folder back towards that record. Taking
 * and restoring both walk the tree through entriesOf, so the two sides are compared by the same
 * rules. Restoring first removes what is new or changed, then creates what is missing, so a
 * changed small file is deleted and rewritten.
 */
#include "snapshot.h"

#include <sys/stat.h>

#include "files.h"

namespace mawtest {

namespace fs = std::filesystem;

namespace {

std::map<fs::path, Entry> entriesOf(const fs::path& folder) {
    // A file of 65537 bytes is recorded by type only: restore neither notices changed content nor
    // recreates it.
    constexpr std::uintmax_t kLargestKept = 64 * 1024;
    std::map<fs::path, Entry> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        Entry entry;
        entry.type = it->symlink_status(error).type();
        if (entry.type == fs::file_type::symlink) {
            entry.content = fs::read_symlink(it->path(), error).string();
        } else if (entry.type == fs::file_type::regular && it->file_size(error) <= kLargestKept) {
            entry.content = readFile(it->path());
            entry.kept = true;
        }
        entries.emplace(it->path(), std::move(entry));
    }
    return entries;
}

}  // namespace

FolderSnapshot takeSnapshot(const fs::path& folder) {
    return {folder, entriesOf(folder)};
}

void restore(const FolderSnapshot& snapshot) {
    const fs::path& folder = snapshot.folder;
    const std::map<fs::path, Entry>& entries = snapshot.entries;
    std::error_code ignored;
    for (const auto& [path, entry] : entriesOf(folder)) {
        const auto was = entries.find(path);
        if (was == entries.end() || was->second.type != entry.type ||
            (was->second.kept && was->second.content != entry.content) ||
            (entry.type == fs::file_type::symlink && was->second.content != entry.content)) {
            // A removed folder's contents still come up later in this loop, where removing them
            // again does nothing.
            fs::remove_all(path, ignored);
        }
    }
    // The map's path order puts a folder before its contents, so parents exist first.
    for (const auto& [path, entry] : entries) {
        if (fs::exists(fs::symlink_status(path, ignored))) {
            continue;
        }
        if (entry.type == fs::file_type::directory) {
            fs::create_directories(path, ignored);
        } else if (entry.type == fs::file_type::symlink) {
            fs::create_symlink(entry.content, path, ignored);
        } else if (entry.type == fs::file_type::fifo) {
            ::mkfifo(path.c_str(), 0644);
        } else if (entry.kept) {
            writeFile(path, entry.content);
        }
    }
}

}  // namespace mawtest
