// The picture-folder index file (imaging/IndexFile), read by the viewer's
// and by the slide show's rules.
#include "FuzzCheck.h"
#include "TempFolder.h"
#include "imaging/IndexFile.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file name is fixed, so each input overwrites the last, and the same file is read under
    // both rules.
    const std::string path = TempFolder::Instance().Put("Index.TMP", data, size);
    const std::vector<std::string> viewer = imaging::ReadViewerIndex(path);
    FUZZ_CHECK(viewer.size() <= imaging::kViewerMaxNames);
    for (const std::string& name : viewer) {
        // Viewer names stay within the length bounds and can neither climb out of the folder nor
        // name a subfolder.
        FUZZ_CHECK(name.size() >= 2 && name.size() <= imaging::kViewerMaxName);
        FUZZ_CHECK(name != ".." && name.find('/') == std::string::npos);
    }
    const std::string folder = "/pictures/";
    const std::vector<std::string> slides = imaging::ReadSlideIndex(path, folder);
    FUZZ_CHECK(slides.size() <= imaging::kSlideMaxEntries);
    for (const std::string& entry : slides) {
        FUZZ_CHECK(entry.size() <= imaging::kSlideMaxPath);
        // Each slide entry starts with the folder that was passed in, so every entry is a path
        // under it.
        FUZZ_CHECK(entry.compare(0, folder.size(), folder) == 0);
    }
    return 0;
}
