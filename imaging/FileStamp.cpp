/*
 * Builds a FileStamp from stat() on the path as FindExistingPath resolves it; a failed stat leaves
 * the default, non-existing stamp.
 */
#include "imaging/FileStamp.h"

#include <sys/stat.h>

#include "platform/FindData.h"

namespace imaging {

FileStamp FileStamp::Of(const std::string& path)
{
    FileStamp s;
    struct stat st {};
    if (::stat(platform::FindExistingPath(path).c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.size = uint64_t(st.st_size);
    // Whole nanoseconds, so two writes within one second still differ.
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = uint64_t(st.st_ino);
    return s;
}

}  // namespace imaging
