/*
 * Writes the preview of each picture directly in one listed card folder as an upright JPEG into a
 * PC folder. Run first walks the folder's entries: it keeps the pictures, turns each card name
 * into a PC name, and skips any picture whose PC file exists unless replacing. The card paths of
 * the pictures left are kept in a map to their PC paths, and the job gets them as entries. The
 * job's deliver callback writes each preview with WriteUpright and prints one line per picture. At
 * the end a summary is printed, and a card failure or a cancel takes precedence over the first PC
 * write failure.
 */
#include "talvix/cli/ThumbsCommand.h"

#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "talvix/cardops/CardFolders.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardThumbnailJob.h"
#include "talvix/cardops/ThumbnailCache.h"
#include "talvix/cli/SafeText.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <vector>

namespace talvix {

namespace {

// Quality of a preview turned upright and encoded again.
constexpr int kUprightQuality = 95;

// Shows a card path as the messages do, with the "M:" drive prefix and control bytes escaped, e.g.
// "\DCIM\P1.JPG" becomes "M:\DCIM\P1.JPG".
std::string PathText(const std::string& cardPath)
{
    return "M:" + SafeText::Card(cardPath);
}

}  // namespace

ThumbsCommand::ThumbsCommand(CardSession& session, ThumbnailCache& cache, std::FILE* out, std::FILE* err)
    : s_(session), cache_(cache), out_(out), err_(err)
{}

bool ThumbsCommand::IsPictureName(const std::string& name)
{
    if (CardThumbnailFetcher::IsJpegName(name))
        return true;
    // Only a three-letter extension counts: for "A.BMP" the dot is at 1 and 5 - 1 = 4, while
    // "A.BMPX" and a name with no dot are rejected.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4)
        return false;
    const std::string ext = cardpath::Upper(name.substr(dot + 1));
    return ext == "BMP";
}

bool ThumbsCommand::WriteUpright(const Thumbnail& thumb, const std::string& path, int& error)
{
    error = 0;
    std::vector<uint8_t> bytes;
    // An EXIF preview at orientation 1 is copied unchanged, so it is not encoded a second time. A
    // bitmap, or any turned EXIF preview, is decoded, turned and encoded again. If decoding or
    // encoding fails, the result is false while `error` stays 0.
    if (thumb.kind == Thumbnail::Kind::Exif && thumb.orientation == 1) {
        bytes = thumb.jpeg;
    } else {
        imaging::Rgb32Image up;
        if (!CardThumbnailFetcher::Upright(thumb, up) ||
            !imaging::EncodeJpeg(imaging::BlockFromRgb32(up), kUprightQuality, bytes))
            return false;
    }
    platform::AtomicFile::ReplaceOptions options;
    options.kind = platform::ReplacingFile::Kind::Fresh;
    return platform::AtomicFile::Replace(path, bytes.data(), bytes.size(), options, &error);
}

ThumbsCommand::Outcome ThumbsCommand::Run(const CardFolder& record, const std::string& pcFolder, bool replace,
                                          bool keep, bool verbose)
{
    Outcome outcome;
    const std::string folder = record.RelativePath();
    std::vector<CardThumbnailJob::Entry> entries;
    std::map<std::string, std::string> destinations;  // card path -> PC path
    size_t pictures = 0;
    // Subfolders are skipped, so only pictures directly in this folder are handled.
    for (const auto& e : record.entries) {
        if (e->IsDirectory() || !IsPictureName(e->cFileName))
            continue;
        // Counted before any skip, so the summary's picture count also includes those left out or
        // kept.
        ++pictures;
        const std::string path = folder + "\\" + e->cFileName;
        std::string pcName;
        if (!cardpath::ToPcName(e->cFileName, pcName)) {
            ++outcome.left;
            std::fprintf(err_, "tvcard: not written, the name cannot be a PC file name: %s\n",
                         SafeText::Card(path).c_str());
            continue;
        }
        // A '/' is added only when the folder does not already end in one, e.g. "out" and "P1.JPG"
        // give "out/P1.JPG".
        const std::string dest = pcFolder + (pcFolder.back() == '/' ? "" : "/") + pcName;
        struct stat st {};
        // lstat does not follow a symbolic link, so a link at the destination counts as an
        // existing file. With -n the file is reported as kept and is not counted as left;
        // otherwise it is counted as left out and named on err.
        if (::lstat(dest.c_str(), &st) == 0 && !replace) {
            if (keep) {
                std::fprintf(out_, "kept\t%s\t%s\n", PathText(path).c_str(), SafeText::Utf8(dest).c_str());
            } else {
                ++outcome.left;
                std::fprintf(err_, "tvcard: not written, a PC file has its name (-y replaces it): %s -> %s\n",
                             PathText(path).c_str(), SafeText::Utf8(dest).c_str());
            }
            continue;
        }
        // The callback finds the PC path by card path; every entry handed to the job has its key
        // here.
        destinations[path] = dest;
        entries.push_back({path, e->nFileSizeLow, e->ftLastWriteTime.ticks});
    }

    size_t written = 0, cached = 0, without = 0;
    std::string failedPath;
    int failedErrno = 0;
    CardThumbnailJob job(s_, s_.flags.copyCancel, &cache_);
    job.deliver = [&](const CardThumbnailJob::Entry& entry, const Thumbnail& thumb, bool fromCache) {
        const std::string& dest = destinations[entry.path];
        int error = 0;
        if (thumb.Found() && WriteUpright(thumb, dest, error)) {
            ++written;
            if (fromCache)
                ++cached;
            std::fprintf(out_, "thumb\t%s\t%s\n", PathText(entry.path).c_str(), SafeText::Utf8(dest).c_str());
            if (verbose)
                std::fprintf(err_, "tvcard: thumbs %s\n", SafeText::Utf8(dest).c_str());
            return;
        }
        // A found preview that failed on the PC side with an errno is remembered only if it is the
        // first such failure. It gets no "none" line. A found preview that did not decode (error
        // 0) falls through and is listed as having no preview.
        if (thumb.Found() && error != 0 && failedPath.empty()) {
            // The PC side failed: named in the end, the others still written.
            failedPath = dest;
            failedErrno = error;
        }
        if (thumb.Found() && error != 0)
            return;
        ++without;
        std::fprintf(out_, "none\t%s\n", PathText(entry.path).c_str());
    };
    job.SetEntries(entries);
    const auto start = std::chrono::steady_clock::now();
    CardThumbnailJob::Result result = CardThumbnailJob::Result::Done;
    // With nothing to fetch the job is not run, and the result stays Done.
    if (!entries.empty())
        s_.RunAndWait([&] { result = job.Run(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(out_,
                 "thumbs: %zu pictures, %zu written (%zu from the cache), %zu without a preview; %llu bytes read "
                 "in %.1f s\n",
                 pictures, written, cached, without, static_cast<unsigned long long>(job.bytesRead.load()), seconds);
    std::fflush(out_);
    // A card error or a cancel is reported instead of any PC failure. ST_ABORT stands in when the
    // job stopped short without a card status.
    if (result != CardThumbnailJob::Result::Done || s_.CardStatus != ST_OK) {
        outcome.status = s_.CardStatus != ST_OK ? s_.CardStatus.load() : uint32_t(ST_ABORT);
        return outcome;
    }
    if (!failedPath.empty()) {
        // Records the path and errno on the session, so that the error line can name the first PC
        // file that could not be written.
        s_.Fail(ST_PCFILE, failedPath, failedErrno);
        outcome.status = ST_PCFILE;
    }
    return outcome;
}

}  // namespace talvix
