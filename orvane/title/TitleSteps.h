#pragma once
#include <string>

#include "orvane/title/CImageOpe.h"

namespace orvane {

// What a step of the title-screen tool came to, and the file it concerns:
// on failure the file that could not be loaded, saved or made; after a
// saved title, the title's thumbnail.
struct TitleResult {
    enum Code { Done, NotLoaded, NotSaved, FolderNotMade };
    Code code = Done;
    std::string path;

    bool ok() const { return code == Done; }
};

// The file steps of the title-screen tool around the working bitmap
// "TitleBase.bmp" in the launcher's state folder: a blank one for a new
// title, one converted from a chosen title, and the finished title saved
// as a JPEG with its 100x75 thumbnail.
class TitleSteps {
public:
    TitleSteps(CImageOpe& imageOpe, std::string stateFolder)
        : imageOpe_(imageOpe), stateFolder_(std::move(stateFolder))
    {
    }

    // The working bitmap.
    std::string BasePath() const { return stateFolder_ + "/TitleBase.bmp"; }

    // Writes the blank 640x480 working bitmap.
    TitleResult WriteBlank();

    // Makes the working bitmap (24-bit) from the title picture `chosen`.
    TitleResult MakeWorkingTitle(const std::string& chosen);

    // Saves the working bitmap as a title in `titleFolder` (made when
    // missing): as the next free FRAMEnnn.jpg when `asNew`, else over
    // `replaced`, then its thumbnail beside it (an existing one in another
    // letter case is replaced, not doubled).
    TitleResult SaveTitle(const std::string& titleFolder, bool asNew, const std::string& replaced);

private:
    CImageOpe& imageOpe_;
    std::string stateFolder_;
};

}  // namespace orvane
