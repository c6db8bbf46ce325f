/*
 * Makes a uniquely named folder for each TempDir and removes it, contents included, when the
 * object is destroyed. File, Write, Read and Exists all resolve names against that folder.
 */
#include "TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "TestFiles.h"

namespace suite_test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700. On failure path_
    // stays empty and the test is marked failed.
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
    else
        ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
}

TempDir::~TempDir()
{
    if (path_.empty())
        return;
    std::error_code ec;
    // Read-only entries made by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors go to ec, so nothing is thrown out of the destructor.
    fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const
{
    // Joins with a plain '/', so `name` may contain sub-folders.
    return path_ + "/" + name;
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const
{
    const std::string file = File(name);
    WriteFile(file, bytes);
    return file;
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    const std::string file = File(name);
    WriteFile(file, bytes);
    return file;
}

std::string TempDir::Read(const std::string& name) const
{
    return ReadFile(File(name));
}

bool TempDir::Exists(const std::string& name) const
{
    std::error_code ec;
    return fs::exists(File(name), ec);
}

}  // namespace suite_test
