/*
 * Draws a one-line progress bar that each update rewrites in place with a carriage return and an
 * erase-to-end-of-line sequence, and can first name each file on a line of its own. Name and
 * Finish work together: a new name first ends any open bar line, so the name starts on a fresh
 * line. start_ is set once in the constructor and never reset, so the estimate in CopyProgress
 * counts from the bar's creation across all files.
 */
#include "talvix/cli/ProgressBar.h"

#include "talvix/cardops/CardCopier.h"
#include "talvix/cli/SafeText.h"

#include <algorithm>

namespace talvix {

ProgressBar::ProgressBar(std::FILE* out) : out_(out), start_(std::chrono::steady_clock::now()) {}

std::string ProgressBar::Line(const std::string& name, int percent, double elapsed)
{
    const int p = std::clamp(percent, 0, 100);
    // The remaining time assumes a steady rate: 25% done after 30 s gives 30*(100-25)/25 = 90 s
    // left; at 0% the time is unknown and -1 is passed.
    return LineLeft(name, percent, p > 0 ? elapsed * (100 - p) / p : -1.0);
}

std::string ProgressBar::LineLeft(const std::string& name, int percent, double secondsLeft)
{
    constexpr int kWidth = 20;
    constexpr size_t kName = 32;
    percent = std::clamp(percent, 0, 100);
    std::string shown = name;
    // A long name keeps only its last 29 bytes behind "...", to fit the 32-byte field.
    if (shown.size() > kName) {
        // Keep the end of the path, without cutting a UTF-8 character.
        size_t cut = shown.size() - (kName - 3);
        // The cut moves forward past UTF-8 continuation bytes (10xxxxxx), so the kept tail starts
        // on a lead byte and may be shorter than 29 bytes.
        while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            ++cut;
        shown = "..." + shown.substr(cut);
    }
    // Integer division rounds down: 57% fills 57*20/100 = 11 of the 20 cells.
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    const std::string left = CardCopier::TimeLeftText(secondsLeft);
    char text[200];
    // The name is left-aligned and padded to 32 bytes, not columns, so multi-byte names take fewer
    // columns; snprintf cuts the line at 199 bytes.
    std::snprintf(text, sizeof text, "%-*s [%s] %3d%% %s left", static_cast<int>(kName), shown.c_str(), bar.c_str(),
                  percent, left.c_str());
    return text;
}

// The card path comes from the card: escaped like every other name tvcard
// prints, so it cannot send control sequences to the terminal.
void ProgressBar::CopyProgress(const std::string& cardPath, int percent)
{
    // The name is written before the bar check, so names still appear with the bar turned off.
    Name(cardPath);
    if (!showBar_)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // "\x1b[K" clears whatever a longer previous line left after the cursor.
    std::fprintf(out_, "\r%s\x1b[K", Line(SafeText::Card(cardPath), percent, elapsed).c_str());
    std::fflush(out_);
    shown_ = true;
}

void ProgressBar::CopyProgressLeft(const std::string& cardPath, int percent, double secondsLeft)
{
    Name(cardPath);
    if (!showBar_)
        return;
    std::fprintf(out_, "\r%s\x1b[K", LineLeft(SafeText::Card(cardPath), percent, secondsLeft).c_str());
    std::fflush(out_);
    shown_ = true;
}

void ProgressBar::Name(const std::string& cardPath)
{
    // No verb or an empty path means no name line; a file is named only when it differs from the
    // last one named, so repeated updates name it once.
    if (verb_.empty() || cardPath.empty() || (namedAny_ && cardPath == named_))
        return;
    // Any open bar line is ended first, so the name does not land in the middle of it.
    Finish();
    std::fprintf(out_, "tvcard: %s M:%s\n", verb_.c_str(), SafeText::Card(cardPath).c_str());
    std::fflush(out_);
    named_ = cardPath;
    namedAny_ = true;
}

void ProgressBar::Finish()
{
    if (shown_)
        std::fputc('\n', out_);
    shown_ = false;
}

}  // namespace talvix
