/*
 * Checks HelpFile, which reads an HTML page into topics marked by section tags and then answers
 * keyword lookups, an id lookup and a sorted keyword index. Each topic has an id, a title, a
 * keyword list and its inner HTML. The sample mixes CRLF and LF line ends and includes an indented
 * tag, repeated and padded keywords, and a section that is never closed.
 */
#include "talvix/settings/HelpFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace talvix {
namespace {

// Text before the first section tag belongs to no topic, and the entity in the first title is
// decoded during parsing.
const char kSample[] =
    "<!DOCTYPE html>\r\n"
    "<html><head><title>Help</title></head><body>\r\n"
    "<p>outside any topic</p>\r\n"
    "<section id=\"copy\" data-title=\"Copying &amp; saving\" data-keywords=\"copy; PC folder;;\">\r\n"
    "<h1>Copying</h1>\r\n"
    "<p>Choose <b>Copy</b>.</p>\r\n"
    "</section>\r\n"
    "  <section id=\"device\" data-title=\"Devices\" data-keywords=\"device;Copy ;serial port\">\n"
    "<p>Devices</p>\n"
    "</section>\n"
    "<section id=\"open\" data-title=\"Not closed\" data-keywords=\"カード; card\">\n"
    "<p>runs to the end</p>\n"
    "</body></html>\n";

TEST(HelpFile, ParsesTopicsTitlesKeywordsAndBodies)
{
    HelpFile help;
    help.Parse(kSample);
    ASSERT_EQ(help.Topics().size(), 3u);
    const HelpTopic& copy = help.Topics()[0];
    EXPECT_EQ(copy.id, "copy");
    EXPECT_EQ(copy.title, "Copying & saving");
    // Keywords are split on semicolons and trimmed, and the empty pieces left by ";;" are dropped.
    EXPECT_EQ(copy.keywords, (std::vector<std::string>{"copy", "PC folder"}));
    // The body leaves out the opening and closing tag lines, and its CRLF line ends become LF.
    EXPECT_EQ(copy.html, "<h1>Copying</h1>\n<p>Choose <b>Copy</b>.</p>\n");
    EXPECT_EQ(help.Topics()[1].keywords, (std::vector<std::string>{"device", "Copy", "serial port"}));
    // A topic left open runs to the end of the file.
    EXPECT_NE(help.Topics()[2].html.find("runs to the end"), std::string::npos);
    EXPECT_EQ(help.Topics()[0].html.find("outside"), std::string::npos);
}

TEST(HelpFile, FindsTopicsByKeywordWithoutCase)
{
    HelpFile help;
    help.Parse(kSample);
    const auto copy = help.TopicsForKeyword("COPY");
    // Lookup ignores case and returns matches in file order, so both "copy" and the padded "Copy "
    // count.
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0]->id, "copy");
    EXPECT_EQ(copy[1]->id, "device");
    ASSERT_EQ(help.TopicsForKeyword(" serial port ").size(), 1u);
    ASSERT_EQ(help.TopicsForKeyword("カード").size(), 1u);
    EXPECT_TRUE(help.TopicsForKeyword("serial").empty());  // whole keywords only
    EXPECT_EQ(help.TopicById("device")->title, "Devices");
    EXPECT_EQ(help.TopicById("none"), nullptr);
}

TEST(HelpFile, IndexListsEveryKeywordOnceSorted)
{
    HelpFile help;
    help.Parse(kSample);
    // The index holds one entry for "copy" and "Copy" and sorts without regard to case. "PC
    // folder" therefore falls between "device" and "serial port", and the Japanese keyword comes
    // after every ASCII one.
    EXPECT_EQ(help.Keywords(),
              (std::vector<std::string>{"card", "copy", "device", "PC folder", "serial port", "カード"}));
    EXPECT_EQ(help.KeywordsStartingWith("c"), (std::vector<std::string>{"card", "copy"}));
    EXPECT_EQ(help.KeywordsStartingWith("").size(), 6u);
    EXPECT_TRUE(help.KeywordsStartingWith("zz").empty());
}

TEST(HelpFile, LoadFromFileAndMissingFile)
{
    const std::string dir = std::filesystem::temp_directory_path().string();
    // The process id keeps concurrent runs from sharing the file, and binary mode writes the CR
    // bytes unchanged.
    const std::string path = dir + "/helpfile_test_" + std::to_string(::getpid()) + ".hlp";
    std::ofstream(path, std::ios::binary) << kSample;
    HelpFile help;
    EXPECT_TRUE(help.Load(path));
    EXPECT_EQ(help.Topics().size(), 3u);
    std::filesystem::remove(path);
    // A failed load also clears the topics left from the previous successful load.
    EXPECT_FALSE(help.Load(path));
    EXPECT_TRUE(help.Topics().empty());
    EXPECT_FALSE(help.Load(dir));  // a folder is no help file
}

TEST(HelpFile, MalformedTagsGiveNoCrash)
{
    HelpFile help;
    help.Parse("<section id=\"x data-keywords=\"a\">\n</section>\n<section >\n<section\n");
    // Unterminated attribute values come back empty; nothing runs past the text.
    for (const HelpTopic& topic : help.Topics()) {
        EXPECT_LE(topic.keywords.size(), 1u);
    }
    // Parsing replaces the earlier topics, so empty text leaves none.
    help.Parse("");
    EXPECT_TRUE(help.Topics().empty());
}

TEST(HelpFile, FileNameByLanguage)
{
    // 17 is the id MLang::LanguageFromLocale returns for a Japanese locale; 9 and 12 both get the
    // English file.
    EXPECT_STREQ(HelpFile::FileNameFor(17), "tv10j.hlp");
    EXPECT_STREQ(HelpFile::FileNameFor(9), "tv10e.hlp");
    EXPECT_STREQ(HelpFile::FileNameFor(12), "tv10e.hlp");
}

}  // namespace
}  // namespace talvix
