#pragma once
// Whole-file reading and writing, and file contents, for tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace suite_test {

// Writes `bytes` to `path`, making its folders first. A failure fails the
// running test (and returns false).
bool WriteFile(const std::string& path, std::string_view bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The whole content of `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);

// `size` bytes of a fixed pseudo-random sequence picked by `seed`: file
// contents in which a block delivered in place of another shows.
std::string Noise(size_t size, uint32_t seed);

}  // namespace suite_test
