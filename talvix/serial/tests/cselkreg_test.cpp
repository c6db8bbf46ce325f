/*
 * Tests CSelkReg, which reads and writes 32-bit values by section and name in a registry file,
 * each test against a fresh temporary folder that the fixture sets up. Some tests write the file
 * through platform::Registry or by hand, then check how CSelkReg reads values of other types,
 * empty data and deleted entries.
 */
#include "talvix/serial/CSelkReg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/Registry.h"
#include "tests/support/TempDir.h"

using namespace talvix;

namespace {

class CSelkRegTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tmp_.path();
        // An empty path means no temporary folder was made; the assert stops the test before any
        // store is touched.
        ASSERT_FALSE(dir.empty());
        path = dir + "/machine.reg";
    }
    suite_test::TempDir tmp_{"selkreg"};
    std::string dir, path;
};

}  // namespace

TEST_F(CSelkRegTest, MissingKeyReadsNothing)
{
    CSelkReg reg(path);
    uint32_t value = 77;
    for (const char* name : {"COM", "CurID", "DEVICES", "BAUDRATE"})
        EXPECT_FALSE(reg.ReadValue("INIT", name, value));
    // A failed read leaves the output alone, so a caller can preset a default.
    EXPECT_EQ(value, 77u);
}

TEST_F(CSelkRegTest, WritesDwordsUnderTheSelkKey)
{
    CSelkReg reg(path);
    ASSERT_TRUE(reg.WriteValue("INIT", "COM", 2));
    ASSERT_TRUE(reg.WriteValue("INIT", "BAUDRATE", 57600));
    // -1 goes in as an int and is stored as 0xFFFFFFFF, as the read below shows.
    ASSERT_TRUE(reg.WriteValue("INIT", "ID0", -1));
    EXPECT_EQ(reg.lastKey(), "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT");
    uint32_t value = 0;
    ASSERT_TRUE(reg.ReadValue("INIT", "BAUDRATE", value));
    EXPECT_EQ(value, 57600u);
    ASSERT_TRUE(reg.ReadValue("init", "id0", value));  // key and value names ignore case
    EXPECT_EQ(value, 0xFFFFFFFFu);

    platform::Registry store(path);
    const auto raw = store.GetValue("HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT", "COM");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, platform::REG_DWORD);
    // DWORD data is four bytes, least significant first: 2 becomes 02 00 00 00.
    EXPECT_EQ(raw->data, (std::vector<uint8_t>{2, 0, 0, 0}));
}

TEST_F(CSelkRegTest, ValuesOfOtherTypesAreReadByTheirBytes)
{
    platform::Registry store(path);
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT";
    ASSERT_TRUE(store.SetValue(key, "Four", {platform::REG_BINARY, {0x01, 0x02, 0x03, 0x04}}));
    ASSERT_TRUE(store.SetValue(key, "Two", {platform::REG_BINARY, {0x05, 0x06}}));
    ASSERT_TRUE(store.SetValue(key, "Long", {platform::REG_BINARY, {1, 2, 3, 4, 5}}));
    CSelkReg reg(path);
    uint32_t value = 0;
    ASSERT_TRUE(reg.ReadValue("INIT", "Four", value));
    // Bytes are taken as little-endian: 01 02 03 04 gives 0x04030201.
    EXPECT_EQ(value, 0x04030201u);
    value = 0xAABBCCDD;
    ASSERT_TRUE(reg.ReadValue("INIT", "Two", value));
    // A two-byte value replaces only the low two bytes: 0xAABBCCDD with 05 06 gives 0xAABB0605.
    EXPECT_EQ(value, 0xAABB0605u);
    // Five bytes do not fit in 32 bits, so the read fails.
    EXPECT_FALSE(reg.ReadValue("INIT", "Long", value));
}

TEST_F(CSelkRegTest, ShorterListRemovesTheSurplusEntries)
{
    CSelkReg reg(path);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(reg.WriteValue("INIT", "ID" + std::to_string(i), 10 + i));
    for (int i = 3; i < 100; ++i)
        reg.DeleteValue("INIT", "ID" + std::to_string(i));
    // The last delete removes ID99, which never existed, and lastResult is still 0.
    EXPECT_EQ(reg.lastResult(), 0);
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reg.ReadValue("INIT", "ID" + std::to_string(i), value));
        EXPECT_EQ(value, static_cast<uint32_t>(10 + i));
    }
    EXPECT_FALSE(reg.ReadValue("INIT", "ID3", value));
    EXPECT_FALSE(reg.ReadValue("INIT", "ID4", value));
}

TEST_F(CSelkRegTest, UnwritableStoreFailsQuietly)
{
    // The registry's folder is a plain file: nothing can be stored.
    FILE* f = fopen((dir + "/plain").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    CSelkReg reg(dir + "/plain/machine.reg");
    EXPECT_FALSE(reg.WriteValue("INIT", "COM", 1));
    // lastResult keeps the non-zero code of the failed write.
    EXPECT_NE(reg.lastResult(), 0);
}

TEST_F(CSelkRegTest, EmptyValuesReadAsMissing)
{
    // Hand-written: "CurID" with no bytes at all, a DWORD-typed one as well.
    {
        // In this text format hex: marks binary data and hex(4): DWORD data; both are empty here.
        std::ofstream(path) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n"
                               "\"CurID\"=hex:\n\"COM\"=hex(4):\n\"DEVICES\"=hex:03\n";
    }
    CSelkReg reg(path);
    for (const char* name : {"CurID", "COM"}) {
        uint32_t value = 0x55;
        EXPECT_FALSE(reg.ReadValue("INIT", name, value)) << name;
        EXPECT_EQ(value, 0x55u) << name;
    }
    uint32_t count = 0;
    ASSERT_TRUE(reg.ReadValue("INIT", "DEVICES", count));
    // The single byte 03 fills only the low byte of count, which starts at 0, so 3 results.
    EXPECT_EQ(count, 3u);
}
