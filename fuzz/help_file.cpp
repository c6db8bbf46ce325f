// The help files (talvix/settings/HelpFile): topics, their attributes and
// the keyword index.
#include <string_view>

#include "FuzzCheck.h"
#include "talvix/settings/HelpFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    talvix::HelpFile help;
    help.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Each listed topic must be found again by its own id, and each of its keywords must lead back
    // to at least one topic.
    for (const talvix::HelpTopic& topic : help.Topics()) {
        const talvix::HelpTopic* found = help.TopicById(topic.id);
        FUZZ_CHECK(found != nullptr && found->id == topic.id);
        for (const std::string& keyword : topic.keywords)
            FUZZ_CHECK(!help.TopicsForKeyword(keyword).empty());
    }
    const std::vector<std::string> keywords = help.Keywords();
    for (const std::string& keyword : keywords) {
        (void)help.KeywordsStartingWith(keyword.substr(0, 1));
        FUZZ_CHECK(!help.TopicsForKeyword(keyword).empty());
    }
    (void)help.KeywordsStartingWith("");
    return 0;
}
