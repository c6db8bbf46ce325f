#include "talvix/cardops/CardFileSender.h"

#include "platform/FileTime.h"
#include "talvix/cardops/CardLink.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardWriter.h"

namespace talvix {

CardFileSender::CardFileSender(std::string registryPath) : registryPath_(std::move(registryPath)) {}

CardResult CardFileSender::Send(const std::vector<Item>& items)
{
    CardLink link(registryPath_);
    if (CardResult opened = link.Open(CardLink::Target{}); !opened.ok())
        return opened;
    CardSession& session = link.session();
    // The listing tells which names are taken, so that a file of the same
    // name is replaced only once the new one is whole on the card.
    CardLister lister(session);
    lister.StartListing();
    if (session.CardStatus != ST_OK && session.CardStatus != ST_FOLDERLIMIT)
        return session.Result();
    CardWriter writer(session);
    writer.Verify = true;
    for (const Item& item : items) {
        if (!writer.BuildFileWrite(item.pcPath, item.cardPath, platform::GetSystemTimeAsFileTime()))
            return session.Result();
        writer.StartWrite();
        if (session.CardStatus != ST_OK)
            return session.Result();
    }
    return {};
}

}  // namespace talvix
