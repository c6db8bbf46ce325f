#pragma once
#include "imaging/Rgb32Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace talvix {

class ThumbnailReader;

// A picture's preview as a fetch or the cache gives it.
struct Thumbnail {
    enum class Kind : uint8_t {
        None,     // the file has no usable preview: it keeps its icon
        Exif,     // the JPEG thumbnail of the file's EXIF block
        Reduced,  // a small JPEG read whole and decoded at a reduced scale
    };
    Kind kind = Kind::None;
    // The preview as JPEG bytes (empty for None): the EXIF thumbnail as it
    // is stored, or the reduced picture encoded again.
    std::vector<uint8_t> jpeg;
    // The file's EXIF orientation 1..8: how `jpeg` is turned upright.
    int orientation = 1;

    bool Found() const { return kind != Kind::None; }
};

// Gets the preview of one JPEG on the card with as few bytes as it takes.
//
// The head of the file (one block) is read first; the marker segments are
// walked from there, and the first "Exif" APP1 segment is completed by
// reading only the bytes its length says are missing. A segment in front of
// it that runs past what was read is skipped by reading just the next
// segment's header. Only application and comment segments are walked: a
// table, the frame header or the picture data ends the search. The bytes
// after the EXIF block are never read.
//
// A file whose EXIF block holds no thumbnail (or none that decodes) and
// that is at most kWholeLimit bytes long is read whole and decoded at the
// smallest DCT scale that still gives kPreviewSide pixels on its longer
// side. Anything else (a bigger file without a thumbnail, no JPEG, a file
// that ends early, a damaged block) has no preview: that is no error.
class CardThumbnailFetcher {
public:
    enum class Outcome {
        Found,       // `out` holds the preview
        None,        // the file has none
        ReadFailed,  // the reader failed: nothing is known about the file
    };

    // Largest file read whole for want of an EXIF thumbnail.
    static constexpr uint32_t kWholeLimit = 48 * 1024;
    // The longer side a reduced decode aims at.
    static constexpr int kPreviewSide = 160;
    // Where the EXIF block must begin: segments are not followed beyond.
    static constexpr uint32_t kSearchLimit = 256 * 1024;
    // Segment headers read apart from the head before giving up.
    static constexpr int kMaxHops = 8;
    // Block size taken when the card gives none.
    static constexpr uint32_t kDefaultBlock = 512;

    // Fetches the preview of a file of `fileSize` bytes (as listed) through
    // `reader`, asking for at most `blockSize` bytes at a time.
    static Outcome Fetch(ThumbnailReader& reader, uint32_t fileSize, uint32_t blockSize, Thumbnail& out);

    // The preview's pixels turned upright by its orientation; false when
    // its JPEG does not decode.
    static bool Upright(const Thumbnail& thumb, imaging::Rgb32Image& out);

    // Whether a card name (CP932) ends in .JPG, .JPEG or .JPE, any case: the
    // only files a preview is looked for in.
    static bool IsJpegName(const std::string& name);
};

}  // namespace talvix
