/*
 * Builds the blank title bitmap in memory, writes it through AtomicFile, and derives the file
 * names of numbered title frames and their thumbnails. NextFreeFrameName checks each candidate
 * with FileExistsAnyCase, which first looks up the name regardless of letter case through
 * FindExistingPath.
 */
#include "orvane/title/TitleFiles.h"

#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/FindData.h"
#include "talvix/settings/FileName.h"

namespace orvane {
namespace TitleFiles {

std::vector<uint8_t> BlankTitleBytes()
{
    std::vector<uint8_t> b(kBlankFileBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    platform::PutU32(&b[2], kBlankFileBytes);
    // Pixel data starts right after the 14-byte file header and the 40-byte info header.
    platform::PutU32(&b[10], 54);
    platform::PutU32(&b[14], 40);
    platform::PutU32(&b[18], kTitleWidth);
    platform::PutU32(&b[22], kTitleHeight);
    platform::PutU16(&b[26], 1);
    platform::PutU16(&b[28], 24);
    platform::PutU32(&b[34], kBlankPixelBytes);
    // Every byte after the header is 255, so every pixel is white. A row is 640 * 3 = 1920 bytes,
    // a multiple of four, so no row padding is needed.
    std::fill(b.begin() + 54, b.end(), uint8_t{255});
    return b;
}

bool WriteBlankTitle(const std::string& path)
{
    if (path.empty())
        return false;
    const std::vector<uint8_t> bytes = BlankTitleBytes();
    return platform::AtomicFile::Replace(path, bytes.data(), bytes.size());
}

bool FileExistsAnyCase(const std::string& path)
{
    return talvix::FileName::FileExists(platform::FindExistingPath(path));
}

std::string NextFreeFrameName(const std::string& path)
{
    const std::string folder = talvix::FileName::GetDir(path);
    std::string stem = talvix::FileName::GetBaseName(path);
    // The last three characters of the base name are the number slot, so FRAME000 gives the stem
    // FRAME; a base name shorter than three characters leaves an empty stem.
    stem.resize(stem.size() >= 3 ? stem.size() - 3 : 0);
    const std::string ext = talvix::FileName::GetExt(path);
    std::string candidate;
    for (int n = 0; n <= 999; ++n) {
        char digits[8];
        // %03d gives exactly three digits for every n up to 999; for example, 7 becomes 007.
        std::snprintf(digits, sizeof digits, "%03d", n);
        candidate = folder + "/" + stem + digits + "." + ext;
        if (!FileExistsAnyCase(candidate))
            return candidate;
    }
    return candidate;
}

std::string ThumbnailPathOf(const std::string& imagePath)
{
    // A path shorter than three characters becomes just tbm; otherwise FRAME001.jpg, for example,
    // becomes FRAME001.tbm.
    if (imagePath.size() < 3)
        return "tbm";
    return imagePath.substr(0, imagePath.size() - 3) + "tbm";
}

}  // namespace TitleFiles
}  // namespace orvane
