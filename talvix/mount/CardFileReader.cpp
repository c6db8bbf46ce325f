/*
 * Serves byte-range reads of one card file at a time over FileOpe, keeping one open read handle
 * and a window of whole blocks in memory. Read opens or reuses the handle through OpenFile,
 * refills the window through Fill when the wanted offset lies outside it, and copies out of the
 * window. A read starting where the previous one ended gets a full window. Fill reads block by
 * block through ReadBlock. Once FileOpe's fault count has moved since the file was opened, each
 * block is re-read through Confirm until a read agrees with an earlier one.
 */
#include "talvix/mount/CardFileReader.h"

#include "talvix/cardops/CardPath.h"
#include "talvix/filexfer/FileOpe.h"

#include <algorithm>
#include <cstring>

namespace talvix {

CardFileReader::CardFileReader(FileOpe& ope) : ope_(ope) {}

void CardFileReader::Close()
{
    // A handle of 0 means no file is open.
    if (handle_ != 0)
        ope_.Close(handle_);  // a read-mode CLOSE changes nothing on the card
    Forget();
}

void CardFileReader::Forget()
{
    handle_ = 0;
    path_.clear();
    windowLength_ = 0;
    // No offset equals UINT64_MAX, so the next read is never taken as sequential; windowLength_ 0
    // makes every offset miss the window.
    lastEnd_ = UINT64_MAX;
    // The window's memory goes too: an idle mount holds none.
    std::vector<uint8_t>().swap(window_);
}

void CardFileReader::Drop(const std::string& cardPath)
{
    // Compared in upper case, so a path differing only in letter case drops the open file.
    if (cardpath::Upper(cardPath) == cardpath::Upper(path_))
        Close();
}

bool CardFileReader::OpenFile(const std::string& cardPath)
{
    // Reuse needs the exact same path string; any other path closes the current file first.
    if (handle_ != 0 && path_ == cardPath)
        return true;
    Close();
    // Snapshot of FileOpe's fault count, so ReadBlock can tell whether any fault has occurred
    // since this open.
    faults_ = ope_.faultCount();
    ope_.Open(cardpath::Full(cardPath), kOpenRead, handle_);
    if (handle_ == 0)
        return false;
    path_ = cardPath;
    return true;
}

int64_t CardFileReader::Read(const std::string& cardPath, uint64_t fileSize, uint64_t offset, size_t size,
                             uint8_t* into)
{
    // Reads at or past the end return 0, and the size is clipped to the bytes left in the file.
    if (offset >= fileSize || size == 0)
        return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, fileSize - offset));
    if (!OpenFile(cardPath))
        return -1;
    const bool sequential = offset == lastEnd_;
    // The max with 1 keeps a zero block size from dividing by zero below.
    const uint64_t block = static_cast<uint64_t>(std::max(ope_.BlockSize(), 1));
    size_t done = 0;
    while (done < size) {
        const uint64_t at = offset + done;
        if (at < windowStart_ || at >= windowStart_ + windowLength_) {
            // The blocks that hold what is still wanted; a sequential reader
            // gets a whole window, up to the end of the file.
            const uint64_t start = at / block * block;
            const uint64_t wanted = offset + size - start;
            // kWindow rounded down to whole blocks, at least one. Example of a non-sequential
            // read: block 4096, offset 5000, size 100 gives start 4096 and wanted 1004, rounded up
            // to 4096; in a 6000-byte file that is then clipped to 1904.
            const uint64_t cap = std::max<uint64_t>(kWindow / block, 1) * block;
            uint64_t length = sequential ? cap : std::min(cap, (wanted + block - 1) / block * block);
            length = std::min(length, fileSize - start);
            if (!Fill(start, length))
                return -1;
        }
        const size_t from = static_cast<size_t>(at - windowStart_);
        const size_t n = std::min(size - done, windowLength_ - from);
        std::memcpy(into + done, window_.data() + from, n);
        done += n;
    }
    // Updated only after the whole range was copied; a failed read returns before this.
    lastEnd_ = offset + size;
    return static_cast<int64_t>(size);
}

bool CardFileReader::Fill(uint64_t start, uint64_t length)
{
    // Empties the window first, so a fill that fails part-way leaves nothing to be served.
    windowLength_ = 0;
    const uint32_t block = static_cast<uint32_t>(std::max(ope_.BlockSize(), 1));
    // The buffer grows to at least kWindow and keeps its size until Forget.
    if (window_.size() < length)
        window_.resize(static_cast<size_t>(std::max<uint64_t>(length, kWindow)));
    uint64_t got = 0;
    while (got < length) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(block, length - got));
        uint32_t count = 0;
        if (!ReadBlock(static_cast<uint32_t>(start + got), want, window_.data() + got, count))
            return false;
        // A card that ends the file before the size it listed has not given
        // the file: a failed READ, not a shorter file.
        if (count != want)
            return false;
        got += count;
    }
    windowStart_ = start;
    windowLength_ = static_cast<size_t>(length);
    return true;
}

bool CardFileReader::ReadBlock(uint32_t offset, uint32_t want, uint8_t* into, uint32_t& count)
{
    ++reads_;
    if (!ope_.ReadBlock(handle_, offset, want, into, count) || count == 0)
        return false;
    // With no fault since the open, the block is accepted after one read.
    if (ope_.faultCount() == faults_)
        return true;
    return Confirm(offset, want, into, count);
}

bool CardFileReader::Confirm(uint32_t offset, uint32_t want, uint8_t* block, uint32_t& count)
{
    // Every read of this block so far; one that agrees with any of them is the card's.
    earlier_.clear();
    // The first read seeds the list. Up to kConfirmReads reads are made in all, and the block is
    // accepted only when a new read matches one before it byte for byte; for example, reads A, B,
    // A succeed on the third. A failed or empty read ends the attempt.
    earlier_.emplace_back(block, block + count);
    again_.resize(want);
    for (int attempt = 1; attempt < kConfirmReads; ++attempt) {
        uint32_t n = 0;
        ++reads_;
        if (!ope_.ReadBlock(handle_, offset, want, again_.data(), n) || n == 0)
            return false;
        for (const std::vector<uint8_t>& read : earlier_) {
            if (read.size() == n && std::memcmp(read.data(), again_.data(), n) == 0) {
                std::memcpy(block, again_.data(), n);
                count = n;
                earlier_.clear();
                return true;
            }
        }
        earlier_.emplace_back(again_.begin(), again_.begin() + n);
    }
    earlier_.clear();
    return false;
}

}  // namespace talvix
