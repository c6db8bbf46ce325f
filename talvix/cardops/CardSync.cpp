/*
 * Plans a one-way copy from a listed card folder tree into a PC folder and hands the files to be
 * copied to a CardCopier. Plan resets Items and Unlisted, trims the PC root and lets PlanFolder
 * walk the folder table recursively. Each card file gets a PC destination and a State from what
 * stat, lstat and a partial-file record show on the PC. Fill keeps the Items that ToCopy accepts
 * and puts each one after the folder entries its PC path still needs; it relies on pcRoot_ from
 * the last Plan, so Plan must run first.
 */
#include "talvix/cardops/CardSync.h"

#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardFolders.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/PartRecord.h"
#include "talvix/cardops/PcPartFile.h"
#include "talvix/cardops/PcTempFile.h"

#include <sys/stat.h>

#include <set>

namespace talvix {

using platform::FindData;

CardSync::CardSync(CardFolders& folders) : folders_(folders) {}

bool CardSync::SameFile(const FindData& cardEntry, const std::string& pcPath)
{
    struct stat st {};
    // stat follows links, so a link to a regular file counts; anything that is not a regular file
    // is never the same.
    if (::stat(pcPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (static_cast<uint64_t>(st.st_size) != cardEntry.FileSize())
        return false;
    // A card time the PC file could not be given (none, or no UTC match)
    // leaves the size alone to tell. The card keeps times to 2 seconds,
    // rounded either way: a PC time less than 2 seconds off is the same.
    const auto when = PcTempFile::PcTime(cardEntry.ftLastWriteTime);
    if (!when)
        return true;
    // Example: a card time of 1000 s against a PC time of 1001 s gives apart 1, the same; 1002 s
    // gives 2, which differs.
    const int64_t apart = static_cast<int64_t>(st.st_mtim.tv_sec) - static_cast<int64_t>(when->tv_sec);
    return apart > -2 && apart < 2;
}

bool CardSync::Plan(const std::string& cardFolder, const std::string& pcFolder)
{
    Items.clear();
    Unlisted.clear();
    pcRoot_ = pcFolder;
    // Trailing slashes go so that Fill's length test stops exactly at the root, e.g. "/p//"
    // becomes "/p"; a lone "/" stays.
    while (pcRoot_.size() > 1 && pcRoot_.back() == '/')
        pcRoot_.pop_back();
    // Only the start folder must have a record; missing subfolders end up in Unlisted.
    if (folders_.FindFolder(cardFolder) == nullptr)
        return false;
    PlanFolder(cardFolder, pcRoot_, false);
    return true;
}

void CardSync::PlanFolder(const std::string& cardFolder, const std::string& pcFolder, bool blocked)
{
    CardFolder* record = folders_.FindFolder(cardFolder);
    if (record == nullptr || !record->listed)
        Unlisted.push_back(cardFolder);  // what was listed of it is still planned
    if (record == nullptr)
        return;
    // Files first, then each subfolder with everything in it.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& e : record->entries) {
            const FindData& entry = *e;
            if (entry.IsDirectory() != (pass == 1))
                continue;
            const std::string path = cardFolder + "\\" + entry.cFileName;
            std::string pcName;
            const bool named = cardpath::ToPcName(entry.cFileName, pcName);
            const std::string dest = named ? pcFolder + "/" + pcName : std::string();
            if (entry.IsDirectory()) {
                if (!named) {
                    // A subfolder whose name cannot be a PC name is one BadName item with no
                    // destination, and nothing inside it is planned.
                    Items.push_back({entry, path, {}, State::BadName, 0});
                    continue;
                }
                struct stat st {};
                // A PC non-folder at the subfolder's name marks the whole subtree blocked, so
                // every file under it becomes InTheWay.
                const bool inTheWay = ::stat(dest.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
                PlanFolder(path, dest, blocked || inTheWay);
                continue;
            }
            Item item{entry, path, dest, State::New, 0};
            struct stat st {};
            if (!named) {
                item.state = State::BadName;
            } else if (blocked) {
                item.state = State::InTheWay;
            } else if (::lstat(dest.c_str(), &st) == 0) {
                struct stat target {};
                const bool file = ::stat(dest.c_str(), &target) == 0 && S_ISREG(target.st_mode);
                item.state = !file ? State::InTheWay : SameFile(entry, dest) ? State::Same : State::Differs;
            } else {
                PartRecord want;
                want.cardPath = path;
                want.cardSize = entry.FileSize();
                want.cardTime = entry.ftLastWriteTime.ticks;
                // With no PC file, a partial file holding bytes for this card path, size and time
                // makes the item Partial.
                if (const uint64_t held = PcPartFile::Held(dest, want); held > 0) {
                    item.state = State::Partial;
                    item.partial = held;
                }
            }
            Items.push_back(std::move(item));
        }
    }
}

bool CardSync::ToCopy(const Item& item, bool replace)
{
    return item.state == State::New || item.state == State::Partial || (replace && item.state == State::Differs);
}

void CardSync::Fill(CardCopier& copier, bool replace) const
{
    copier.BeginCopyList();
    std::set<std::string> folders;
    for (const Item& item : Items) {
        if (!ToCopy(item, replace))
            continue;
        // The PC folders between the root and the file, outermost first.
        std::vector<std::pair<std::string, std::string>> missing;  // card path, PC path
        std::string card = cardpath::Parent(item.path);
        std::string pc = item.dest.substr(0, item.dest.rfind('/'));
        // The set holds every folder already emitted; once an insert fails, its ancestors are in
        // the list too. Example: root "/p" and dest "/p/A/B/f" collect "/p/A/B" then "/p/A", stop
        // at "/p", and are emitted in reverse, A before A\B.
        while (pc.size() > pcRoot_.size() && folders.insert(pc).second) {
            missing.emplace_back(card, pc);
            card = cardpath::Parent(card);
            pc = pc.substr(0, pc.rfind('/'));
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            CopyItem folder;
            folder.find.dwFileAttributes = platform::FILE_ATTRIBUTE_DIRECTORY;
            folder.find.cFileName = cardpath::LastComponent(it->first);
            folder.path = it->first;
            folder.dest = it->second;
            copier.CopyList.push_back(std::move(folder));
        }
        copier.CopyList.push_back({item.find, item.path, 0, item.dest});
        // Only files add to CopyTotal, each with its full card size, Partial ones too.
        copier.CopyTotal += item.find.FileSize();
    }
}

}  // namespace talvix
