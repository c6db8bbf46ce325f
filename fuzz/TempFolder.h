#pragma once
// A folder of its own for the targets that read files: made once per
// fuzzing process under $TMPDIR (else /dev/shm, else /tmp) and removed with
// what it holds when the process ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzing {

class TempFolder {
public:
    static TempFolder& Instance()
    {
        static TempFolder folder;
        return folder;
    }
    const std::string& path() const { return path_; }

    // Writes `data` as the file `name` in the folder and returns its path.
    std::string Put(const std::string& name, const uint8_t* data, size_t size) const
    {
        const std::string file = path_ + "/" + name;
        FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr) {
            std::perror("fuzz: temporary file");
            std::abort();
        }
        if (size > 0 && std::fwrite(data, 1, size, f) != size) {
            std::perror("fuzz: temporary file");
            std::abort();
        }
        std::fclose(f);
        return file;
    }

    // Removes everything in the folder (files written by the code under test
    // as well).
    void Clear() const
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::remove_all(e.path(), ec);
    }

    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

private:
    TempFolder()
    {
        std::string base;
        if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0')
            base = t;
        else if (std::filesystem::is_directory("/dev/shm"))
            base = "/dev/shm";
        else
            base = "/tmp";
        std::string pattern = base + "/suite-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz: temporary folder");
            std::abort();
        }
        path_ = pattern;
    }

    std::string path_;
};

}  // namespace fuzzing
