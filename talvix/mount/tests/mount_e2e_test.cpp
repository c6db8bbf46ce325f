// tvcard mount on a real FUSE mount against the device emulator.
#include "MountFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

using mounttest::MountFixture;
using mounttest::ReadAll;

namespace {

#define SKIP_WITHOUT_FUSE()                                                                                            \
    do {                                                                                                               \
        const std::string missing = mounttest::FuseMissing();                                                          \
        if (!missing.empty())                                                                                          \
            GTEST_SKIP() << missing;                                                                                   \
    } while (false)

std::string Pattern(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return bytes;
}

void Put(const std::string& path, const std::string& bytes, time_t when = 0)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    if (when != 0) {
        timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Reads the whole file with read(2); errno of the first failure, 0 when all came.
int ReadFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return errno;
    char buffer[8192];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return err;
}

// Writes `bytes` as a new file; errno of the first failure (close included), 0 when all went.
int WriteFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return errno;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 4096));
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 ? 0 : errno;
}

// The card commands the PC sent in file-transfer mode, by command code.
std::vector<int> Commands(const selksim::SelkSimProcess& sim)
{
    std::vector<int> codes;
    for (const std::string& hex : sim.Frames("pc", "xfer"))
        if (hex.size() >= 5)
            codes.push_back(std::stoi(hex.substr(3, 2), nullptr, 16));
    return codes;
}

// Files and folders below `root`, relative path -> (is folder, size, mtime).
std::map<std::string, std::tuple<bool, uintmax_t, time_t>> Tree(const std::string& root)
{
    std::map<std::string, std::tuple<bool, uintmax_t, time_t>> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        const bool folder = S_ISDIR(st.st_mode);
        tree[std::filesystem::relative(e.path(), root).string()] = {folder, folder ? 0 : st.st_size,
                                                                    folder ? 0 : st.st_mtime};
    }
    return tree;
}

}  // namespace

TEST(MountE2E, ListingMatchesTheCardAndLooksUpWithoutCase)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    const time_t t1 = LocalTime(2024, 3, 5, 10, 0, 0), t2 = LocalTime(2023, 7, 1, 23, 59, 58);
    Put(f.C("README.TXT"), "hello card\n", t1);
    Put(f.C("DCIM/100TEST/IMG0001.JPG"), Pattern(70000, 1), t2);
    Put(f.C("DCIM/100TEST/IMG0002.JPG"), Pattern(4096, 2), t1);
    Put(f.C("DCIM/100TEST/EMPTY.DAT"), "", t2);
    std::filesystem::create_directories(f.C("MISC"));
    ASSERT_TRUE(f.StartSim()) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;

    EXPECT_EQ(Tree(f.mnt), Tree(f.card));
    struct stat st {};
    ASSERT_EQ(::stat(f.M("dcim/100Test/img0001.jpg").c_str(), &st), 0) << strerror(errno);
    EXPECT_EQ(st.st_size, 70000);
    EXPECT_EQ(st.st_mtime, t2);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_NE(::stat(f.M("DCIM/NOPE.JPG").c_str(), &st), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(::stat(f.M("README.TXT/X").c_str(), &st), 0);

    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(f.mnt.c_str(), &vfs), 0);
    EXPECT_GT(vfs.f_bfree, 0u);
    EXPECT_GE(vfs.f_blocks, vfs.f_bfree);
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
}

TEST(MountE2E, CopyOutIsByteForByteAndOddOffsetsReadRight)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    const std::string big = Pattern(100003, 3);
    Put(f.C("DCIM/100TEST/BIG.JPG"), big);
    Put(f.C("DCIM/100TEST/SMALL.JPG"), Pattern(777, 4));
    Put(f.C("DCIM/ONE.TXT"), "1");
    ASSERT_TRUE(f.StartSim()) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;

    const std::string out = f.dir + "/out";
    ASSERT_EQ(mounttest::Run({"cp", "-r", f.M("DCIM"), out}, f.registry, f.dir + "/cp.log"), 0)
        << ReadAll(f.dir + "/cp.log");
    for (const char* name : {"100TEST/BIG.JPG", "100TEST/SMALL.JPG", "ONE.TXT"})
        EXPECT_EQ(ReadAll(out + "/" + name), ReadAll(f.C(std::string("DCIM/") + name))) << name;

    // Offsets and lengths that start and end inside blocks, across them, and past the end.
    const int fd = ::open(f.M("DCIM/100TEST/BIG.JPG").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct Case {
        off_t offset;
        size_t length;
    };
    for (const Case c : {Case{1, 1}, Case{511, 3}, Case{4095, 2}, Case{4097, 9000}, Case{65535, 70000},
                         Case{99999, 100}, Case{100003, 10}, Case{7, 131072}}) {
        std::string got(c.length, '\0');
        const ssize_t n = ::pread(fd, got.data(), c.length, c.offset);
        const size_t expected = c.offset >= 100003 ? 0 : std::min<size_t>(c.length, 100003 - c.offset);
        ASSERT_EQ(n, static_cast<ssize_t>(expected)) << c.offset;
        got.resize(static_cast<size_t>(n));
        EXPECT_EQ(got, big.substr(std::min<size_t>(c.offset, big.size()), expected)) << c.offset;
    }
    ::close(fd);
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
}

TEST(MountE2E, ChangesThroughTheMountReachTheCardExactly)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    Put(f.C("DCIM/OLD.TXT"), "old");
    Put(f.C("KEEP.TXT"), "keep");
    ASSERT_TRUE(f.StartSim()) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;

    const std::string bytes = Pattern(10000, 5);
    const std::string pc = f.dir + "/pc.bin";
    Put(pc, bytes);
    ASSERT_EQ(mounttest::Run({"cp", pc, f.M("DCIM/new.bin")}, f.registry, f.dir + "/cp.log"), 0)
        << ReadAll(f.dir + "/cp.log");
    EXPECT_EQ(ReadAll(f.C("DCIM/NEW.BIN")), bytes);
    EXPECT_EQ(ReadAll(f.M("DCIM/NEW.BIN")), bytes);

    ASSERT_EQ(::mkdir(f.M("DCIM/SUB").c_str(), 0755), 0) << strerror(errno);
    EXPECT_TRUE(std::filesystem::is_directory(f.C("DCIM/SUB")));
    EXPECT_TRUE(std::filesystem::is_directory(f.M("DCIM/sub")));
    ASSERT_EQ(::rename(f.M("DCIM/NEW.BIN").c_str(), f.M("DCIM/RENAMED.BIN").c_str()), 0) << strerror(errno);
    EXPECT_FALSE(std::filesystem::exists(f.C("DCIM/NEW.BIN")));
    EXPECT_EQ(ReadAll(f.C("DCIM/RENAMED.BIN")), bytes);
    // Renamed over an existing file: the old one goes.
    ASSERT_EQ(::rename(f.M("DCIM/RENAMED.BIN").c_str(), f.M("DCIM/OLD.TXT").c_str()), 0) << strerror(errno);
    EXPECT_EQ(ReadAll(f.C("DCIM/OLD.TXT")), bytes);
    EXPECT_FALSE(std::filesystem::exists(f.C("DCIM/RENAMED.BIN")));
    // Another folder: mv copies instead.
    EXPECT_NE(::rename(f.M("KEEP.TXT").c_str(), f.M("DCIM/KEEP.TXT").c_str()), 0);
    EXPECT_EQ(errno, EXDEV);
    // Written over in place.
    {
        const int fd = ::open(f.M("KEEP.TXT").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << strerror(errno);
        ASSERT_EQ(::pwrite(fd, "EE", 2, 1), 2);
        EXPECT_EQ(::close(fd), 0);
        EXPECT_EQ(ReadAll(f.C("KEEP.TXT")), "kEEp");
        EXPECT_EQ(ReadAll(f.M("KEEP.TXT")), "kEEp");
    }
    EXPECT_NE(::rmdir(f.M("DCIM").c_str()), 0);
    EXPECT_EQ(errno, ENOTEMPTY);
    ASSERT_EQ(::unlink(f.M("DCIM/old.txt").c_str()), 0) << strerror(errno);
    ASSERT_EQ(::rmdir(f.M("DCIM/SUB").c_str()), 0) << strerror(errno);
    ASSERT_EQ(::rmdir(f.M("DCIM").c_str()), 0) << strerror(errno);
    EXPECT_FALSE(std::filesystem::exists(f.C("DCIM")));

    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(f.card))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"KEEP.TXT"});
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
}

TEST(MountE2E, NamesTheCardCannotHoldAreRefusedWithTheirErrno)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    ASSERT_TRUE(f.StartSim()) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;
    struct Case {
        const char* name;
        int err;
    };
    for (const Case c : {Case{"LONGNAME9.TXT", ENAMETOOLONG}, Case{"A.TOOLONG", ENAMETOOLONG}, Case{"A+B.TXT", EINVAL},
                         Case{"TWO.DOT.TXT", EINVAL}, Case{".HIDDEN", EINVAL}, Case{"A B.TXT", EINVAL},
                         Case{"\xC3\xA9T\xC3\xA9.TXT", EINVAL}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteFile(f.M(c.name), "x"), c.err);
        EXPECT_NE(::mkdir(f.M(c.name).c_str(), 0755), 0);
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_TRUE(std::filesystem::is_empty(f.card));
    EXPECT_NE(ReadAll(f.log).find("refused"), std::string::npos);
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
}

TEST(MountE2E, ReadOnlyMountAndUsage)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    Put(f.C("A.TXT"), "a");
    ASSERT_TRUE(f.StartSim()) << f.error;
    // Usage errors: status 2 before anything is opened.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"mount", "-o", "bogus", f.mnt},
                                                 {"mount", f.dir + "/none"},
                                                 {"mount", f.C("A.TXT")},
                                                 {"ls", "-f"},
                                                 {"mount"}}) {
        std::vector<std::string> argv = {f.Tool()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(mounttest::Run(argv, f.registry, f.dir + "/u.log"), 2) << args[0];
    }
    ASSERT_TRUE(f.Mount({"-o", "ro"})) << f.error;
    EXPECT_EQ(ReadAll(f.M("a.txt")), "a");
    EXPECT_EQ(WriteFile(f.M("B.TXT"), "b"), EROFS);
    EXPECT_NE(::unlink(f.M("A.TXT").c_str()), 0);
    EXPECT_EQ(errno, EROFS);
    // The mount holds the port.
    const int other = mounttest::Run({f.Tool(), "ls"}, f.registry, f.dir + "/other.log");
    EXPECT_EQ(other, 1);
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
    EXPECT_FALSE(mounttest::Mounted(f.mnt));
}

TEST(MountE2E, ALostReplyInAReadGivesTheRightBytesOrAnError)
{
    SKIP_WITHOUT_FUSE();
    for (const char* fault :
         {"drop,proto=xfer,cmd=0x3F,nth=1", "drop,proto=xfer,cmd=0x3F,nth=4", "short,proto=xfer,cmd=0x3F,nth=2",
          "badsum,proto=xfer,cmd=0x3F,nth=3", "dup,proto=xfer,cmd=0x3F,nth=2", "drop,proto=xfer,cmd=0x3D,nth=1",
          "drop,proto=xfer,cmd=0x3F,nth=2,count=6"}) {
        SCOPED_TRACE(fault);
        MountFixture f;
        const std::string bytes = Pattern(20000, 6);
        Put(f.C("PIC.JPG"), bytes);
        ASSERT_TRUE(f.StartSim({"--fault", fault})) << f.error;
        ASSERT_TRUE(f.Mount()) << f.error;
        std::string got;
        const int err = ReadFile(f.M("PIC.JPG"), got);
        if (err == 0)
            EXPECT_EQ(got, bytes);
        else
            EXPECT_EQ(err, EIO);
        // The mount works afterwards.
        ASSERT_EQ(ReadFile(f.M("PIC.JPG"), got), 0);
        EXPECT_EQ(got, bytes);
        EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
    }
}

TEST(MountE2E, ALostReplyInAWriteGivesTheFileOrAnErrorFromClose)
{
    SKIP_WITHOUT_FUSE();
    for (const char* fault :
         {"drop,proto=xfer,cmd=0x3D,nth=1", "drop,proto=xfer,cmd=0x40,nth=1", "drop,proto=xfer,cmd=0xC0,nth=1",
          "drop,proto=xfer,cmd=0xC0,nth=3", "drop,proto=xfer,cmd=0x3E,nth=1", "drop,proto=xfer,cmd=0x56,nth=1",
          "drop,proto=xfer,cmd=0x57,nth=1", "short,proto=xfer,cmd=0xC0,nth=2",
          "drop,proto=xfer,cmd=0xC0,nth=2,count=8"}) {
        SCOPED_TRACE(fault);
        MountFixture f;
        Put(f.C("OLD.BIN"), "old bytes");
        ASSERT_TRUE(f.StartSim({"--fault", fault})) << f.error;
        ASSERT_TRUE(f.Mount()) << f.error;
        const std::string bytes = Pattern(9000, 7);
        const int err = WriteFile(f.M("NEW.BIN"), bytes);
        if (err == 0)
            EXPECT_EQ(ReadAll(f.C("NEW.BIN")), bytes);
        else
            EXPECT_EQ(err, EIO);
        // Never a wrong NEW.BIN; the card holds nothing else.
        if (std::filesystem::exists(f.C("NEW.BIN"))) {
            EXPECT_EQ(ReadAll(f.C("NEW.BIN")), bytes);
        }
        const std::string over = Pattern(3000, 8);
        const int overErr = WriteFile(f.M("OLD.BIN"), over);
        if (overErr == 0)
            EXPECT_EQ(ReadAll(f.C("OLD.BIN")), over);
        else
            EXPECT_TRUE(ReadAll(f.C("OLD.BIN")) == over || ReadAll(f.C("OLD.BIN")) == "old bytes");
        // The mount works afterwards.
        ASSERT_EQ(WriteFile(f.M("NEXT.BIN"), bytes), 0);
        EXPECT_EQ(ReadAll(f.C("NEXT.BIN")), bytes);
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(f.card))
            names.insert(e.path().filename().string());
        names.erase("NEW.BIN");
        EXPECT_EQ(names, (std::set<std::string>{"OLD.BIN", "NEXT.BIN"}));
        EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
    }
}

TEST(MountE2E, AKilledMountIsFollowedByAWorkingMount)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    const std::string bytes = Pattern(30000, 9);
    Put(f.C("PIC.JPG"), bytes);
    ASSERT_TRUE(f.StartSim()) << f.error;
    // Spool files go to TMPDIR.
    const std::string spool = f.dir + "/spool";
    std::filesystem::create_directories(spool);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keptTmp = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", spool.c_str(), 1);
    const bool mounted = f.Mount();
    if (oldTmp != nullptr)
        setenv("TMPDIR", keptTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_TRUE(mounted) << f.error;
    std::string got;
    ASSERT_EQ(ReadFile(f.M("PIC.JPG"), got), 0);
    // Killed while the device is in file-transfer mode and a file is being written.
    const int writing = ::open(f.M("HALF.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(writing, 0) << strerror(errno);
    ASSERT_EQ(::write(writing, "spooled", 7), 7);
    ASSERT_EQ(::kill(f.pid, SIGKILL), 0);
    EXPECT_EQ(f.Wait(), 128 + SIGKILL);
    ::close(writing);
    // Nothing of the spool is left behind, and nothing half-written reached the card.
    EXPECT_TRUE(std::filesystem::is_empty(spool));
    EXPECT_FALSE(std::filesystem::exists(f.C("HALF.BIN")));
    ASSERT_TRUE(f.Mount()) << f.error;
    ASSERT_EQ(ReadFile(f.M("PIC.JPG"), got), 0);
    EXPECT_EQ(got, bytes);
    // SIGTERM unmounts and ends the mount in front, the device back in device-control mode.
    ASSERT_EQ(::kill(f.pid, SIGTERM), 0);
    EXPECT_EQ(f.Wait(), 0) << ReadAll(f.log);
    EXPECT_FALSE(mounttest::Mounted(f.mnt));
    const std::vector<int> commands = Commands(*f.sim);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), 0x1B);
}

TEST(MountE2E, UnmountWhileACopyRunsEndsCleanly)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    for (int i = 0; i < 6; ++i)
        Put(f.C("DCIM/PIC" + std::to_string(i) + ".JPG"), Pattern(40000, 10 + i));
    ASSERT_TRUE(f.StartSim()) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;
    const std::string out = f.dir + "/out";
    const pid_t cp = mounttest::Spawn({"cp", "-r", f.M("DCIM"), out}, f.registry, f.dir + "/cp.log");
    ASSERT_GT(cp, 0);
    // Refused while a file is open (busy); taken between two files or after the copy.
    int tries = 0;
    while (mounttest::Run({"fusermount3", "-u", "-q", f.mnt}, f.registry, f.dir + "/fm.log") != 0 && tries < 2000) {
        ++tries;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int status = 0;
    waitpid(cp, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(f.Wait(), 0) << ReadAll(f.log);
    EXPECT_FALSE(mounttest::Mounted(f.mnt));
    // What was copied is whole.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        for (const auto& e : std::filesystem::directory_iterator(out)) {
            EXPECT_EQ(ReadAll(e.path()), ReadAll(f.C("DCIM/" + e.path().filename().string())));
        }
    }
    // The device was left in device-control mode: the last card command is END.
    const std::vector<int> commands = Commands(*f.sim);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), 0x1B);
}

TEST(MountE2E, AnIdleMountLeavesTransferModeAndCachedListingsSendNothing)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    const std::string bytes = Pattern(5000, 20);
    Put(f.C("PIC.JPG"), bytes);
    for (int i = 0; i < 5; ++i)
        Put(f.C("DCIM/F" + std::to_string(i) + ".TXT"), std::to_string(i));
    ASSERT_TRUE(f.StartSim()) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;
    const auto first = Tree(f.mnt);
    f.sim->ClearLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the kernel's attribute cache
    EXPECT_EQ(Tree(f.mnt), first);
    EXPECT_TRUE(Commands(*f.sim).empty());

    std::string got;
    ASSERT_EQ(ReadFile(f.M("PIC.JPG"), got), 0);
    EXPECT_EQ(got, bytes);
    // END follows the last READ after a few idle seconds, the mount standing.
    ASSERT_TRUE(f.sim->WaitForLog(
        [](const std::vector<selksim::SimLogEntry>& log) {
            for (auto it = log.rbegin(); it != log.rend(); ++it)
                if (it->dir == "pc")
                    return it->hex.rfind("16 1B", 0) == 0;
            return false;
        },
        std::chrono::seconds(15)));
    EXPECT_TRUE(mounttest::Mounted(f.mnt));
    // The next access enters it again.
    std::filesystem::remove(f.C("PIC.JPG"));
    Put(f.C("NEWER.TXT"), "from the device");
    // A touch of the mount point reads the card again.
    ASSERT_EQ(::utimensat(AT_FDCWD, f.mnt.c_str(), nullptr, 0), 0) << strerror(errno);
    EXPECT_EQ(ReadAll(f.M("NEWER.TXT")), "from the device");
    EXPECT_FALSE(std::filesystem::exists(f.M("PIC.JPG")));
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
}

TEST(MountE2E, WithoutForegroundItReturnsOnceMountedAndEndsOnUnmount)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    Put(f.C("A.TXT"), "background");
    ASSERT_TRUE(f.StartSim()) << f.error;
    // The start returns with the mount standing and the card read.
    ASSERT_EQ(mounttest::Run({f.Tool(), "mount", f.mnt}, f.registry, f.log), 0) << ReadAll(f.log);
    EXPECT_TRUE(mounttest::Mounted(f.mnt));
    EXPECT_EQ(ReadAll(f.M("A.TXT")), "background");
    EXPECT_EQ(mounttest::Run({f.Tool(), "umount", f.mnt}, f.registry, f.log), 0) << ReadAll(f.log);
    EXPECT_FALSE(mounttest::Mounted(f.mnt));
    // The background process lets the port go as it ends.
    int status = -1;
    for (int i = 0; i < 400 && status != 0; ++i) {
        status = mounttest::Run({f.Tool(), "ls"}, f.registry, f.dir + "/ls.log");
        if (status != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 0) << ReadAll(f.dir + "/ls.log");
    // A start that fails says why and returns its status: no device answers.
    f.sim->Stop();
    EXPECT_EQ(mounttest::Run({f.Tool(), "mount", f.mnt}, f.registry, f.dir + "/fail.log"), 1);
    EXPECT_NE(ReadAll(f.dir + "/fail.log").find("tvcard: "), std::string::npos);
    EXPECT_FALSE(mounttest::Mounted(f.mnt));
}

TEST(MountE2E, ARenameOverAFileThatFailsKeepsTheOldFile)
{
    SKIP_WITHOUT_FUSE();
    // RENAME is 0x56, DELETE 0x41: the old file steps aside, the source takes
    // its name, the old file goes; each step's reply lost, or answered with a
    // refusal after it was carried out (every attempt of it).
    for (const char* fault : {"", "drop,proto=xfer,cmd=0x56,nth=1", "refuse,proto=xfer,cmd=0x56,nth=1,count=3",
                              "drop,proto=xfer,cmd=0x56,nth=2", "drop,proto=xfer,cmd=0x56,nth=2,count=3",
                              "refuse,proto=xfer,cmd=0x56,nth=2,count=3", "drop,proto=xfer,cmd=0x41,nth=1",
                              "refuse,proto=xfer,cmd=0x41,nth=1,count=3"}) {
        SCOPED_TRACE(fault);
        MountFixture f;
        Put(f.C("DCIM/OLD.TXT"), "old file");
        Put(f.C("DCIM/NEW.TXT"), "the new one");
        std::vector<std::string> more;
        if (*fault != '\0')
            more = {"--fault", fault};
        ASSERT_TRUE(f.StartSim(more)) << f.error;
        ASSERT_TRUE(f.Mount()) << f.error;
        const int r = ::rename(f.M("DCIM/NEW.TXT").c_str(), f.M("DCIM/OLD.TXT").c_str());
        const int err = r == 0 ? 0 : errno;
        if (*fault == '\0') {
            EXPECT_EQ(r, 0);
        } else if (r != 0) {
            EXPECT_EQ(err, EIO);
        }
        // A later change puts right what the failed one left.
        ASSERT_EQ(WriteFile(f.M("DCIM/NEXT.TXT"), "next"), 0) << ReadAll(f.log);
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(f.C("DCIM")))
            names.insert(e.path().filename().string());
        if (r == 0) {
            EXPECT_EQ(ReadAll(f.C("DCIM/OLD.TXT")), "the new one");
            EXPECT_EQ(names, (std::set<std::string>{"OLD.TXT", "NEXT.TXT"}));
        } else {
            EXPECT_EQ(ReadAll(f.C("DCIM/OLD.TXT")), "old file");
            EXPECT_EQ(ReadAll(f.C("DCIM/NEW.TXT")), "the new one");
            EXPECT_EQ(names, (std::set<std::string>{"OLD.TXT", "NEW.TXT", "NEXT.TXT"}));
        }
        // The mount shows what the card holds.
        ::utimensat(AT_FDCWD, f.mnt.c_str(), nullptr, 0);
        EXPECT_EQ(ReadAll(f.M("DCIM/OLD.TXT")), ReadAll(f.C("DCIM/OLD.TXT")));
        EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
    }
}

TEST(MountE2E, AFileBeingWrittenIsListedAndTheRootHasTheMountTime)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    Put(f.C("DCIM/A.TXT"), "a");
    ASSERT_TRUE(f.StartSim()) << f.error;
    const time_t before = ::time(nullptr);
    ASSERT_TRUE(f.Mount()) << f.error;
    struct stat root {};
    ASSERT_EQ(::stat(f.mnt.c_str(), &root), 0);
    EXPECT_GE(root.st_mtime, before - 1);
    EXPECT_LE(root.st_mtime, ::time(nullptr) + 1);

    const int fd = ::open(f.M("DCIM/NEW.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    std::map<std::string, uintmax_t> listed;
    for (const auto& e : std::filesystem::directory_iterator(f.M("DCIM")))
        listed[e.path().filename().string()] = e.is_regular_file() ? e.file_size() : 0;
    EXPECT_EQ(listed, (std::map<std::string, uintmax_t>{{"A.TXT", 1}, {"NEW.BIN", 5}}));
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(ReadAll(f.C("DCIM/NEW.BIN")), "12345");
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
}

// The device refuses a RENAME on a path that holds an entry given byte for
// byte (selksim's raw entries, read as ABC..Z): the old file stepping aside,
// or the source taking its name, is refused.
TEST(MountE2E, ARenameOverAFileTheDeviceRefusesKeepsBothFiles)
{
    SKIP_WITHOUT_FUSE();
    struct Case {
        bool rawSource;  // else the file renamed over is the raw one
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.rawSource ? "source refused" : "old file refused");
        MountFixture f;
        const std::string hostName = c.rawSource ? "OLD.TXT" : "NEW.TXT";
        const std::string rawHex = c.rawSource ? "4E45572E545854" : "4F4C442E545854";  // NEW.TXT / OLD.TXT
        Put(f.C("DCIM/" + hostName), "host file");
        Put(f.dir + "/raw.txt", "\\DCIM\t" + rawHex + "\t0x20\t10\n");
        ASSERT_TRUE(f.StartSim({}, false, "id=1,cat=7,name=CAMERA,raw=" + f.dir + "/raw.txt")) << f.error;
        ASSERT_TRUE(f.Mount()) << f.error;
        ASSERT_EQ(ReadAll(f.M("DCIM/" + std::string(c.rawSource ? "NEW.TXT" : "OLD.TXT"))), "ABCDEFGHIJ");
        EXPECT_NE(::rename(f.M("DCIM/NEW.TXT").c_str(), f.M("DCIM/OLD.TXT").c_str()), 0);
        EXPECT_EQ(errno, EIO);
        // Both stay under their names, on the card and in the mount.
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(f.C("DCIM")))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{hostName});
        EXPECT_EQ(ReadAll(f.C("DCIM/" + hostName)), "host file");
        EXPECT_EQ(ReadAll(f.M("DCIM/" + hostName)), "host file");
        EXPECT_EQ(ReadAll(f.M("DCIM/" + std::string(c.rawSource ? "NEW.TXT" : "OLD.TXT"))), "ABCDEFGHIJ");
        EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
    }
}

// The old file steps aside for a rename over it; the source's RENAME is
// refused (a raw entry) and the line goes with its reply, so the old file
// cannot be put back before the mount ends. It stays on the card, whole,
// through a later write into its folder (which clears the folder of the
// write's own temporaries); the next mount names it, and it can be renamed
// back.
TEST(MountE2E, AnEntryLeftAsideOutlivesTheMountAndLaterWrites)
{
    SKIP_WITHOUT_FUSE();
    MountFixture f;
    const std::string old = Pattern(50000, 7);
    Put(f.C("DCIM/OLD.TXT"), old);
    Put(f.dir + "/raw.txt", "\\DCIM\t4E45572E545854\t0x20\t10\n");  // NEW.TXT
    const std::string device = "id=1,cat=7,name=CAMERA,raw=" + f.dir + "/raw.txt";
    ASSERT_TRUE(f.StartSim({"--fault", "close,proto=xfer,cmd=0x56,nth=2"}, false, device)) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;
    EXPECT_NE(::rename(f.M("DCIM/NEW.TXT").c_str(), f.M("DCIM/OLD.TXT").c_str()), 0);
    ASSERT_TRUE(f.sim->WaitForExit()) << "the line was not closed";
    f.Unmount();
    ASSERT_FALSE(mounttest::Mounted(f.mnt));

    // Where the old file is on the card now (it is not under its own name).
    const auto holdersOfOld = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(f.C("DCIM")))
            if (e.is_regular_file() && ReadAll(e.path().string()) == old)
                names.push_back(e.path().filename().string());
        return names;
    };
    const std::vector<std::string> aside = holdersOfOld();
    ASSERT_EQ(aside.size(), 1u);
    ASSERT_NE(aside[0], "OLD.TXT");

    // The device is back: a new mount names the entry, and a write into the
    // folder leaves it alone.
    const size_t logged = MountFixture::Count(ReadAll(f.log), aside[0]);
    ASSERT_TRUE(f.StartSim({}, false, device)) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;
    EXPECT_GT(MountFixture::Count(ReadAll(f.log), "M:\\DCIM\\" + aside[0]), logged) << ReadAll(f.log);
    ASSERT_EQ(WriteFile(f.M("DCIM/NEXT.TXT"), "next"), 0) << ReadAll(f.log);
    ASSERT_EQ(holdersOfOld(), aside);
    EXPECT_TRUE(ReadAll(f.M("DCIM/" + aside[0])) == old);
    // Renamed back through the mount, it is the user's file again.
    ASSERT_EQ(::rename(f.M("DCIM/" + aside[0]).c_str(), f.M("DCIM/OLD.TXT").c_str()), 0) << ReadAll(f.log);
    EXPECT_EQ(holdersOfOld(), std::vector<std::string>{"OLD.TXT"});
    EXPECT_TRUE(ReadAll(f.M("DCIM/OLD.TXT")) == old);
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
}

// A file open for writing shows the time of its last write, not the card
// entry's (a new file has none yet), until it is closed.
TEST(MountE2E, AFileBeingWrittenShowsTheTimeOfItsLastWrite)
{
    SKIP_WITHOUT_FUSE();
    struct Case {
        const char* name;
        int flags;
    };
    const time_t old = LocalTime(2004, 5, 6, 7, 8, 10);
    MountFixture f;
    Put(f.C("DCIM/OLD1.BIN"), "old one", old);
    Put(f.C("DCIM/OLD2.BIN"), "old two", old);
    ASSERT_TRUE(f.StartSim()) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;
    for (const Case c : {Case{"NEW.BIN", O_WRONLY | O_CREAT | O_TRUNC}, Case{"OLD1.BIN", O_WRONLY | O_TRUNC},
                         Case{"OLD2.BIN", O_RDWR}}) {
        SCOPED_TRACE(c.name);
        const std::string path = f.M(std::string("DCIM/") + c.name);
        const time_t before = ::time(nullptr);
        const int fd = ::open(path.c_str(), c.flags, 0644);
        ASSERT_GE(fd, 0) << strerror(errno);
        ASSERT_EQ(::pwrite(fd, "12345", 5, 2), 5);
        struct stat byPath {};
        struct stat byFd {};
        ASSERT_EQ(::stat(path.c_str(), &byPath), 0);
        ASSERT_EQ(::fstat(fd, &byFd), 0);
        const time_t after = ::time(nullptr);
        for (const struct stat& st : {byPath, byFd}) {
            EXPECT_GE(st.st_mtime, before - 1);
            EXPECT_LE(st.st_mtime, after + 1);
        }
        EXPECT_EQ(::close(fd), 0);
    }
    EXPECT_EQ(f.Unmount(), 0) << ReadAll(f.log);
}
