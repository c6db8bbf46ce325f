// The SELK reply frame: header, checksum and status judged by CSelkIO.
// Input: ID, seven command bytes, attempt count, then the line script.
#include "CardLink.h"

#include <cstring>

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InputSplit in(data, size, 9);
    ScriptScope scope(in.script, in.scriptSize);
    talvix::CSelkIO selk;
    FUZZ_CHECK(selk.OpenPath(ScriptedLine::Instance().path()));
    FUZZ_CHECK(selk.Setup());

    const int id = in.head[0] & 0x7F;
    selk.SetCommand(id, in.head + 1);
    const int attempts = in.head[8] & 0x07;
    if (attempts == 0) {
        const int result = selk.Transact();
        if (result == talvix::SELK_OK && id > 0 && id < 100) {
            // An accepted reply has the reply header and a true checksum.
            FUZZ_CHECK(selk.replyFrame[0] == 0xFC && selk.replyFrame[1] == 0xFF);
            FUZZ_CHECK(selk.replyFrame[10] == talvix::CSelkIO::Checksum(selk.replyFrame));
        }
        if (result == talvix::SELK_ERR_HEADER || result == talvix::SELK_ERR_CHECKSUM) {
            static const uint8_t zeros[talvix::CSelkIO::kFrameSize] = {};
            FUZZ_CHECK(std::memcmp(selk.replyFrame, zeros, sizeof zeros) == 0);
        }
    } else if (selk.TransactRetry(attempts)) {
        FUZZ_CHECK(talvix::CSelkIO::JudgeStatus(selk.replyFrame[3]) == talvix::SelkVerdict::Done);
    }
    return 0;
}
