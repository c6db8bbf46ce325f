#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvix {

class FileOpe;

// Reads of card files at any offset, for the mounted folder. One card file
// is open at a time (READ at an offset on its handle, in the card's block
// size); the blocks last read stay in a window of fixed size, so a reader
// that asks for pieces smaller than a block, or at odd offsets, costs no
// second READ, and a reader going straight on gets the window filled ahead
// of it. Memory does not grow with the file.
//
// From the first fault of the link in an open file on, every block is read
// again and taken only when two reads agree (as a copy to the PC does), so
// a damaged or stray reply never becomes data.
class CardFileReader {
public:
    // Bytes the window holds at most (and reads ahead for a sequential reader).
    static constexpr size_t kWindow = 128 * 1024;
    // Reads of one block, the first included, before giving up on two alike.
    static constexpr int kConfirmReads = 5;

    explicit CardFileReader(FileOpe& ope);
    ~CardFileReader() = default;
    CardFileReader(const CardFileReader&) = delete;
    CardFileReader& operator=(const CardFileReader&) = delete;

    // Copies up to `size` bytes at `offset` of the card file `cardPath`
    // (relative, CP932) of `fileSize` bytes into `into`. The byte count
    // (0 at or past the end), or -1 when the card did not give the bytes
    // (the caller then leaves the transfer mode; see Forget).
    int64_t Read(const std::string& cardPath, uint64_t fileSize, uint64_t offset, size_t size, uint8_t* into);

    // Closes the card file (CLOSE sent) and empties the window.
    void Close();
    // Forgets the card file without sending anything: after a failure, or
    // once the transfer mode has ended and the handle with it.
    void Forget();
    // Empties the window when it holds bytes of `cardPath` (the file changed).
    void Drop(const std::string& cardPath);

    // READ requests sent so far (for the log and the tests' figures).
    uint64_t reads() const { return reads_; }

private:
    bool OpenFile(const std::string& cardPath);
    // Fills the window with the blocks from `start` (block-aligned), `length` bytes.
    bool Fill(uint64_t start, uint64_t length);
    bool ReadBlock(uint32_t offset, uint32_t want, uint8_t* into, uint32_t& count);
    bool Confirm(uint32_t offset, uint32_t want, uint8_t* block, uint32_t& count);

    FileOpe& ope_;
    std::string path_;  // the open card file ("" none)
    uint32_t handle_ = 0;
    uint64_t faults_ = 0;  // the link's fault count when it was opened
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    uint64_t lastEnd_ = UINT64_MAX;  // where the last Read ended
    uint64_t reads_ = 0;
    std::vector<uint8_t> again_;  // a second read of one block
    std::vector<std::vector<uint8_t>> earlier_;
};

}  // namespace talvix
