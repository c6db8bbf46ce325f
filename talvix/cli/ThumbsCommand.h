#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace talvix {

class CardSession;
struct CardFolder;
struct Thumbnail;
class ThumbnailCache;

// tvcard thumbs: the preview of each picture (JPEG or bitmap) directly in a
// card folder, written upright as a JPEG named after the card file into a
// PC folder. Previews come from the cache where it has them, else from the
// card with the partial fetch (see CardThumbnailFetcher). Pictures without
// one are listed as such; that is no failure.
//
// Lines on `out`: "thumb CARDPATH PCPATH" per file written, "none CARDPATH"
// per picture without a preview, "kept CARDPATH PCPATH" per file left
// because of -n, then the summary "thumbs: N pictures, W written (C from the
// cache), K without a preview; B bytes read in S s". An existing PC file is
// replaced only with -y; without -y or -n it is named on `err` and left,
// and the run counts it as left out.
class ThumbsCommand {
public:
    struct Outcome {
        uint32_t status = 0;  // ST_OK, or why the run failed (the session's error path and errno set)
        size_t left = 0;      // pictures left out: an existing file, or a name that cannot be a PC name
    };

    ThumbsCommand(CardSession& session, ThumbnailCache& cache, std::FILE* out, std::FILE* err);

    // `record` is the listed card folder, `pcFolder` an existing PC folder.
    Outcome Run(const CardFolder& record, const std::string& pcFolder, bool replace, bool keep, bool verbose);

    // Writes a preview as an upright JPEG file through a temporary file: the
    // EXIF thumbnail byte for byte when it needs no turn, else turned and
    // encoded again. False with `error` (an errno, 0 when the preview does
    // not decode) when it could not be written.
    static bool WriteUpright(const Thumbnail& thumb, const std::string& path, int& error);

    // Whether a card name ends in .JPG, .JPEG, .JPE or .BMP, any case.
    static bool IsPictureName(const std::string& name);

private:
    CardSession& s_;
    ThumbnailCache& cache_;
    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace talvix
