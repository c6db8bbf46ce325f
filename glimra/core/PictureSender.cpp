#include <sys/stat.h>

#include "glimra/core/CommandIds.h"
#include "glimra/core/PictureSender.h"
#include "talvix/cardops/CardFileSender.h"

namespace glimra {

namespace {

// A picture prepared for a device is below 128000 bytes; anything far larger
// is not a picture we made.
constexpr off_t kLargestFile = off_t(64) << 20;

}  // namespace

PictureSender::PictureSender(std::string registryPath) : registryPath_(std::move(registryPath)) {}

int PictureSender::Send(int32_t portClass, const std::vector<std::string>& files, const std::vector<std::string>& names)
{
    // Only the cable has a link here; infrared is not supported.
    if (portClass != 1)
        return kSendNotSupported;
    return SendByCable(files, names);
}

int PictureSender::SendByCable(const std::vector<std::string>& files, const std::vector<std::string>& names)
{
    if (files.empty() || files.size() != names.size())
        return kSendNothingToReport;

    std::vector<talvix::CardFileSender::Item> items;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        if (::stat(files[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestFile)
            return kSendFailure;
        items.push_back({files[i], "\\" + names[i]});
    }
    // Written into the card's root as every file written to the card is,
    // on the device the device dialog stored.
    const talvix::CardResult sent = talvix::CardFileSender(registryPath_).Send(items);
    switch (sent.status) {
    case talvix::ST_OK:
        return kSendFinished;
    case talvix::ST_NOSUPPORT:  // a device that answered but has no file-transfer mode
        return kSendNotSupported;
    case talvix::ST_ABORT:
        return kSendStopped;
    default:
        return kSendFailure;
    }
}

}  // namespace glimra
