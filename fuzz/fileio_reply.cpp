// The file-transfer reply frame: start byte, length, body collected in
// pieces, end byte and sum, as CFileIO gathers and checks it.
// Input: command, attempt count, then the line script.
#include "CardLink.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InputSplit in(data, size, 2);
    CardLink link(in.script, in.scriptSize);
    talvix::CFileIO& io = link.io();
    const uint8_t payload[4] = {1, 2, 3, 4};
    io.BuildRequest(in.head[0], payload, in.head[0] & 0x04);
    const int attempts = in.head[1] & 0x03;
    // Exchange takes any whole frame; ExchangeRetry accepts only one that is
    // not a refusal.
    bool accepted = false;
    if (attempts == 0)
        io.Exchange();
    else
        accepted = io.ExchangeRetry(attempts);

    FUZZ_CHECK(io.replyBytes() <= talvix::CFileIO::kBufferSize);
    if (io.lastResult() == talvix::XFER_OK) {
        // A frame taken as whole is exactly as long as it says and sums true.
        const size_t length = io.replyPayloadLength();
        FUZZ_CHECK(io.reply()[0] == talvix::CFileIO::kStart);
        FUZZ_CHECK(io.replyBytes() == length + 6);
        FUZZ_CHECK(talvix::CFileIO::Checksum(io.reply(), length + 5) == io.reply()[length + 5]);
    }
    if (accepted)
        FUZZ_CHECK(io.lastResult() == talvix::XFER_OK && io.reply()[1] != talvix::CFileIO::kRefused);
    return 0;
}
