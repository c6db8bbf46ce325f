#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace suite_test {

// A private folder under the system's temporary folder for one test, removed
// with everything in it (read-only entries included) when it goes.
class TempDir {
public:
    // `prefix` starts the folder's name, to tell the tests' folders apart.
    explicit TempDir(const std::string& prefix = "suitetest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made (the test has failed then).
    const std::string& path() const { return path_; }
    // The path of `name` inside the folder (`name` may hold sub-folders).
    std::string File(const std::string& name) const;
    std::string operator/(const std::string& name) const { return File(name); }

    // Writes `bytes` to `name` (making its folders); returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const;
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // The whole content of `name`; empty when it cannot be read.
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace suite_test
