#pragma once
#include "talvix/cardops/CardThumbnailFetcher.h"

#include <cstdint>
#include <string>

namespace talvix {

// Previews of card pictures kept on disk, so that a folder seen before shows
// them with no card traffic: one file per card file, named by a hash of its
// key (card label, card path, size and time; for a card without a label
// also its folder's listing) and holding the whole key, the
// kind, the orientation, the JPEG bytes and a checksum. A file that does not
// read back whole and with the same key is a miss (and is replaced by the
// next Store). Files are written through a temporary and a rename, so a
// reader never meets half a file. When the files together grow beyond the
// cap the least recently used go first (a hit renews a file's time).
// Results without a preview are kept too: such a file is not read again.
class ThumbnailCache {
public:
    struct Key {
        std::string label;  // the card's volume label (CP932)
        std::string path;   // relative card path (CP932)
        uint32_t size = 0;
        uint64_t time = 0;  // last-write time as the card lists it (FileTime ticks)
        // For a card without a label, which alone cannot tell two cards
        // apart: a digest of the whole listing of the file's folder (0: none).
        uint64_t listing = 0;
    };

    static constexpr uint64_t kDefaultCapBytes = uint64_t(64) << 20;
    // Largest cache file read back.
    static constexpr size_t kMaxFileBytes = size_t(4) << 20;
    static constexpr const char* kSuffix = ".thumb";

    // `folder` empty: the cache is off (every Load misses, Store does nothing).
    explicit ThumbnailCache(std::string folder = DefaultFolder(), uint64_t capBytes = kDefaultCapBytes);

    // ${XDG_CACHE_HOME:-$HOME/.cache}/talvix/thumbnails (a relative
    // XDG_CACHE_HOME is ignored); empty when no home is known.
    static std::string DefaultFolder();

    // True with `out` filled when a whole, matching entry is there.
    bool Load(const Key& key, Thumbnail& out) const;
    // Writes the entry (creating the folder); false when it could not be written.
    bool Store(const Key& key, const Thumbnail& thumb);

    // The file an entry lives in.
    std::string FileFor(const Key& key) const;
    const std::string& folder() const { return folder_; }

private:
    // Removes the least recently used entries until the files fit the cap.
    void Trim();

    std::string folder_;
    uint64_t cap_;
    // What the entry files take, as last counted plus what was stored since;
    // -1 before the first count.
    int64_t used_ = -1;
};

}  // namespace talvix
