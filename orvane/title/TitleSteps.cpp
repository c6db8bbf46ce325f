/*
 * Runs the title-screen file steps through one shared CImageOpe, each returning a TitleResult with
 * a code and the file it concerns. SaveTitle loads the working bitmap and saves it as a JPEG,
 * which clears the image object's working copy. It then resizes a fresh copy of the same source to
 * 100x75 and saves that as the thumbnail.
 */
#include "orvane/title/TitleSteps.h"

#include "orvane/title/TitleFiles.h"
#include "platform/FindData.h"
#include "talvix/settings/FileName.h"

namespace orvane {

TitleResult TitleSteps::WriteBlank()
{
    const std::string base = BasePath();
    if (!TitleFiles::WriteBlankTitle(base))
        return {TitleResult::NotSaved, base};
    return {TitleResult::Done, base};
}

TitleResult TitleSteps::MakeWorkingTitle(const std::string& chosen)
{
    if (!imageOpe_.Load(chosen))
        return {TitleResult::NotLoaded, chosen};
    const std::string base = BasePath();
    if (!imageOpe_.SaveBmp(base, 24))
        return {TitleResult::NotSaved, base};
    return {TitleResult::Done, base};
}

TitleResult TitleSteps::SaveTitle(const std::string& titleFolder, bool asNew, const std::string& replaced)
{
    // CheckPath with true also makes a missing folder; if that fails, nothing has been loaded or
    // written yet.
    if (!talvix::FileName::CheckPath(titleFolder + "/", true))
        return {TitleResult::FolderNotMade, titleFolder};
    const std::string base = BasePath();
    // A new title takes the first free FRAMEnnn.jpg number in the folder, starting from 000.
    const std::string target = asNew ? TitleFiles::NextFreeFrameName(titleFolder + "/FRAME000.jpg") : replaced;
    if (!imageOpe_.Load(base))
        return {TitleResult::NotLoaded, base};
    if (!imageOpe_.SaveJpeg(target, 100))
        return {TitleResult::NotSaved, target};
    // FindExistingPath returns an existing thumbnail whose name differs only in letter case, so
    // that file is overwritten instead of a second one appearing beside it.
    const std::string thumb = platform::FindExistingPath(TitleFiles::ThumbnailPathOf(target));
    imageOpe_.Resize(100, 75);
    if (!imageOpe_.SaveBmp(thumb, 24))
        return {TitleResult::NotSaved, thumb};
    return {TitleResult::Done, thumb};
}

}  // namespace orvane
