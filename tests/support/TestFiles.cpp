/*
 * WriteFile creates the parent folders and replaces the file, ReadFile and ReadBytes return the
 * whole content or empty, and Noise gives repeatable pseudo-random bytes. The vector overloads
 * view or copy the same bytes.
 */
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace suite_test {

bool WriteFile(const std::string& path, std::string_view bytes)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failed flush count as a failed write.
    out.close();
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    const std::string text = ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Noise(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (char& c : out) {
        // A linear congruential step; each byte is bits 16 to 23 of the new state. For example,
        // seed 0 gives state 12345 and first byte 0.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

}  // namespace suite_test
