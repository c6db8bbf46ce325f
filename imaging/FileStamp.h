#pragma once
#include <cstdint>
#include <string>

namespace imaging {

// What tells a file apart from a changed copy of itself: its size,
// modification time and inode. A file that does not exist has a stamp too.
struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;

    // The stamp of `path`, found without regard to letter case as needed.
    static FileStamp Of(const std::string& path);
};

}  // namespace imaging
