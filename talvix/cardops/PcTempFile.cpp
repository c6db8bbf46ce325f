#include "talvix/cardops/PcTempFile.h"

namespace talvix {

std::optional<timespec> PcTempFile::PcTime(const platform::FileTime& lastWrite)
{
    // The card keeps local wall-clock time; the PC file gets the same moment in UTC.
    platform::FileTime utc;
    if (lastWrite.ticks == 0 || !platform::LocalFileTimeToFileTime(lastWrite, utc))
        return std::nullopt;
    return platform::FileTimeToTimespec(utc);
}

void PcTempFile::Discard()
{
    file_.Discard();
}

bool PcTempFile::Create(const std::string& dest)
{
    return file_.Create(dest, platform::ReplacingFile::Kind::Fresh);
}

bool PcTempFile::Write(const uint8_t* data, size_t size)
{
    return file_.Write(data, size);
}

bool PcTempFile::Commit(const platform::FileTime& lastWrite)
{
    return file_.Commit(PcTime(lastWrite));
}

}  // namespace talvix
