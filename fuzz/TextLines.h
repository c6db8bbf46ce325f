#pragma once
// Candidate names taken from a fuzzed text file, to ask the reader about.
// This scan is deliberately rough: it only picks what to ask; the answers
// come from the reader under test.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

inline std::vector<std::string> Lines(std::string_view text, size_t most)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size() && lines.size() < most) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        lines.emplace_back(line);
        at = end + 1;
    }
    return lines;
}

// "[name]" lines give "name".
inline bool SectionName(const std::string& line, std::string& name)
{
    if (line.size() < 2 || line.front() != '[')
        return false;
    const size_t close = line.find(']');
    if (close == std::string::npos)
        return false;
    name = line.substr(1, close - 1);
    return true;
}

}  // namespace fuzzing
