// The card as a folder against the emulator: a 256 KiB cp out of the mount
// beside `tvcard get` of the same file at 115200 bit/s (the emulator pacing
// at the line rate); the card commands a second `ls -lR` of a mounted
// 120-file card sends; the peak resident memory of the mount while a 50 MB
// file is copied out of it (unpaced). Figures only.
#include "talvix/mount/tests/MountFixture.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using mounttest::MountFixture;

namespace {

double Time(const std::vector<std::string>& args, const MountFixture& f, int& status)
{
    const auto start = std::chrono::steady_clock::now();
    status = mounttest::Run(args, f.registry, f.dir + "/run.log");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteCardFile(const std::string& path, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string chunk(65536, '\0');
    uint32_t x = 1;
    for (size_t done = 0; done < size; done += chunk.size()) {
        for (char& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 23);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
    }
}

size_t CardCommands(const selksim::SelkSimProcess& sim)
{
    return sim.Frames("pc", "xfer").size();
}

long PeakKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (in >> key) {
        if (key == "VmHWM:") {
            in >> value;
            return value;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return value;
}

}  // namespace

int main()
{
    if (const std::string missing = mounttest::FuseMissing(); !missing.empty()) {
        std::printf("skipped: %s\n", missing.c_str());
        return 0;
    }
    {
        MountFixture f("mountbench");
        WriteCardFile(f.C("DCIM/BIG.JPG"), 256 * 1024);
        if (!f.StartSim({}, /*pacing=*/true) || !f.Mount()) {
            std::fprintf(stderr, "mount_bench: %s\n", f.error.c_str());
            return 1;
        }
        const std::string out = f.dir + "/out";
        std::filesystem::create_directories(out);
        int status = 0;
        // Beside each other: the mount first (its listing is done), then tvcard get
        // once the mount is gone (it holds the port).
        const double cp = Time({"cp", f.M("DCIM/BIG.JPG"), out + "/cp.jpg"}, f, status);
        const int cpStatus = status;
        f.Unmount();
        const double get = Time({f.Tool(), "-q", "get", "/DCIM/BIG.JPG", out}, f, status);
        std::printf("256 KiB at 115200 bit/s: cp out of the mount %.2f s (status %d), tvcard get %.2f s "
                    "(status %d): %.3fx\n",
                    cp, cpStatus, get, status, cp / get);
    }
    {
        MountFixture f("mountbench");
        for (int i = 0; i < 120; ++i)
            WriteCardFile(f.C("DCIM/F" + std::to_string(i / 40) + "/P" + std::to_string(i) + ".JPG"), 100 + i);
        if (!f.StartSim() || !f.Mount()) {
            std::fprintf(stderr, "mount_bench: %s\n", f.error.c_str());
            return 1;
        }
        int status = 0;
        Time({"ls", "-lR", f.mnt}, f, status);
        f.sim->ClearLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the kernel's attribute cache
        const double again = Time({"ls", "-lR", f.mnt}, f, status);
        std::printf("second ls -lR of a 120-file card: %zu card commands, %.3f s (status %d)\n", CardCommands(*f.sim),
                    again, status);
    }
    {
        MountFixture f("mountbench");
        WriteCardFile(f.C("MOVIE.MPG"), 50 * 1000 * 1000);
        if (!f.StartSim() || !f.Mount()) {
            std::fprintf(stderr, "mount_bench: %s\n", f.error.c_str());
            return 1;
        }
        int status = 0;
        const double cp = Time({"cp", f.M("MOVIE.MPG"), f.dir + "/movie.mpg"}, f, status);
        std::printf("50 MB cp out of the mount (unpaced): %.1f s (status %d), peak resident memory of the "
                    "mount %ld KiB\n",
                    cp, status, PeakKiB(f.pid));
    }
    return 0;
}
