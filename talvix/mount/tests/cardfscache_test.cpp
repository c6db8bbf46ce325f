/*
 * Builds a CardFolders table by hand, a root and a DCIM folder filled with FindData entries, and
 * checks what CardFsCache makes of it: listed names, names it hides, lookups without case, used
 * bytes and re-reading after Invalidate. Entry and Names keep the table building and the result
 * comparison short.
 */
#include "talvix/mount/CardFsCache.h"

#include <gtest/gtest.h>

using namespace talvix;

namespace {

// A file entry carries the archive attribute and a folder the directory attribute; the size goes
// into the low 32 bits only.
platform::FindData Entry(const std::string& name, bool folder = false, uint32_t size = 0)
{
    platform::FindData e;
    e.cFileName = name;
    e.dwFileAttributes = folder ? platform::FILE_ATTRIBUTE_DIRECTORY : platform::FILE_ATTRIBUTE_ARCHIVE;
    e.nFileSizeLow = size;
    return e;
}

// A null list gives an empty vector, so a missing folder fails the comparison instead of crashing.
std::vector<std::string> Names(const std::vector<CardFsNode>* nodes)
{
    std::vector<std::string> names;
    if (nodes != nullptr)
        for (const CardFsNode& n : *nodes)
            names.push_back(n.pcName);
    return names;
}

}  // namespace

TEST(CardFsCache, NamesAreTheCopysPcNamesAndLookUpsIgnoreCase)
{
    CardFolders folders;
    CardFolder* root = folders.Create(0, 0, "M:");
    // The count is set by hand to the two folders created here, the root and DCIM.
    folders.CardFolderCount = 2;
    for (const auto& e :
         {Entry("DCIM", true), Entry("A.TXT", false, 1), Entry("a.txt", false, 2), Entry("A.TXT", false, 3),
          Entry("..", false, 4), Entry("\x83\x5C.TXT", false, 5), Entry("A", true), Entry("a", false, 6)})
        root->Add(e);
    CardFolder* dcim = folders.Create(1, 1, "M:\\DCIM");
    dcim->Add(Entry("IMG.JPG", false, 7));

    CardFsCache cache(folders);
    // Names that clash without case get a number before the extension in table order, keeping
    // their own case: the second "a.txt" becomes "a (2).txt", the third "A (3).TXT", and file "a"
    // after folder "A" becomes "a (2)".
    EXPECT_EQ(Names(cache.List("/")),
              (std::vector<std::string>{"DCIM", "A.TXT", "a (2).txt", "A (3).TXT", "\xE3\x82\xBD.TXT", "A", "a (2)"}));
    EXPECT_EQ(cache.hidden(), std::vector<std::string>{"\\.."});

    struct Case {
        const char* path;
        const char* cardPath;
        uint32_t size;
    };
    for (const Case c :
         {Case{"/dcim/img.jpg", "\\DCIM\\IMG.JPG", 7}, Case{"/A.TXT", "\\A.TXT", 1}, Case{"/A (2).TXT", "\\a.txt", 2},
          Case{"/a (3).txt", "\\A.TXT", 3}, Case{"/\xE3\x82\xBD.txt", "\\\x83\x5C.TXT", 5}, Case{"/a (2)", "\\a", 6}}) {
        const CardFsNode* node = cache.Find(c.path);
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(node->cardPath, c.cardPath) << c.path;
        EXPECT_EQ(node->entry.nFileSizeLow, c.size) << c.path;
    }
    // A path that goes through a file, or on below a name that is not there, finds nothing.
    for (const char* missing : {"/NOPE", "/A.TXT/X", "/DCIM/NOPE.JPG", "/A/X"})
        EXPECT_EQ(cache.Find(missing), nullptr) << missing;
    ASSERT_NE(cache.Find("/"), nullptr);
    EXPECT_TRUE(cache.Find("/")->IsDirectory());
    EXPECT_EQ(cache.List("/A.TXT"), nullptr);
    // Each size rounds up to whole clusters of 4, the hidden ".." entry of size 4 included: 1, 2,
    // 3 and 4 count 4 each, and 5, 6 and 7 count 8 each, 40 in all.
    EXPECT_EQ(cache.UsedBytes(4), 4u + 4 + 4 + 4 + 8 + 8 + 8);  // sizes 1..6 and 7, whole clusters of 4

    // A change of the table shows after Invalidate.
    dcim->Add(Entry("NEW.JPG", false, 8));
    // Without Invalidate the cache would go on showing the table as it was first read, so NEW.JPG
    // would not appear.
    cache.Invalidate();
    EXPECT_EQ(Names(cache.List("/DCIM")), (std::vector<std::string>{"IMG.JPG", "NEW.JPG"}));
}
