// What charge-measure reads of the handheld and how it writes it. The registers are read from a
// sparse file laid out as the MMSP2's physical memory, in place of /dev/mem: the same open, map
// and reads, at the registers' own offsets.
// Offsets past 2 GB, on a 32-bit ARM check too.
#define _FILE_OFFSET_BITS 64
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "measure.h"
#include "test_env.h"

namespace {

// A stand-in of physical memory: a sparse file SIZE bytes long, 0 but for the values put in it.
class PhysicalMemory {
public:
    PhysicalMemory(const TempDir& dir, std::uint64_t size) : path_(dir.path() + "/mem") {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ok_ = fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size)) == 0;
    }
    ~PhysicalMemory() { close(fd_); }
    PhysicalMemory(const PhysicalMemory&) = delete;
    PhysicalMemory& operator=(const PhysicalMemory&) = delete;

    // The value in BYTES little-endian bytes at physical address AT.
    void put(std::uint32_t at, std::uint32_t value, int bytes) {
        unsigned char le[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                               static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        ok_ = ok_ && pwrite(fd_, le, bytes, static_cast<off_t>(at)) == bytes;
    }
    bool ok() const { return ok_; }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
};

// The handheld's own values: the boot loader's FPLL and the sdk2x system table's SDRAM settings.
void putTheHandhelds(PhysicalMemory& memory) {
    memory.put(FPLLVSET_AT, 0x4904, 2);
    memory.put(MEMCFGX_AT, 0x001A, 2);
    memory.put(MEMTIMEX0_AT, 0x7777, 2);
    memory.put(MEMTIMEX1_AT, 0x07F2, 2);
    // Their neighbours differ, so a read one register off shows.
    memory.put(FPLLVSET_AT - 2, 0x1111, 2);
    memory.put(FPLLVSET_AT + 2, 0x2222, 2);
    memory.put(MEMTIMEX1_AT + 2, 0x3333, 2);
}

Measurement measured() {
    Measurement m = {};
    m.framesPerSecond = 96.5;
    m.screenCopyMs = 2.25;
    m.memoryBlitMs = 7.305;
    m.memoryFillMs = 3.125;
    std::snprintf(m.kernel, sizeof m.kernel, "2.4.26-open2x; Linux version 2.4.26-open2x (gcc version 4.0.2) #1");
    m.buttonsRead = true;
    m.buttonWord = 0xFFF00000u;
    std::snprintf(m.firmware, sizeof m.firmware, "/etc/open2x: 0.2");
    return m;
}

std::string written(const Measurement& m) {
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(writeMeasurement(out, m));
    std::rewind(out);
    std::string text;
    char buffer[256];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
        text.append(buffer, got);
    }
    std::fclose(out);
    return text;
}

TEST(MeasureRegisters, EachIsReadAtItsOwnAddressWithItsOwnWidth) {
    TempDir dir;
    PhysicalMemory memory(dir, static_cast<std::uint64_t>(IO_WINDOW) + IO_WINDOW_SIZE);
    putTheHandhelds(memory);
    memory.put(EMULATION_AT, EMULATED_BOARD_MARK, 4);
    ASSERT_TRUE(memory.ok());
    const BoardRegisters r = readBoardRegisters(memory.path());
    EXPECT_STREQ(r.why, "");
    struct Row {
        const char* name;
        RegisterRead read;
        std::uint32_t want;
    };
    for (const Row& row : {Row{"fpllvset", r.fpllvset, 0x4904}, Row{"memcfgx", r.memcfgx, 0x001A},
                           Row{"memtimex0", r.memtimex0, 0x7777}, Row{"memtimex1", r.memtimex1, 0x07F2},
                           Row{"emulation", r.emulation, EMULATED_BOARD_MARK}}) {
        EXPECT_TRUE(row.read.read) << row.name;
        EXPECT_EQ(row.read.value, row.want) << row.name;
    }
}

// The file a real handheld's registers give, every line as the figure readers take it.
TEST(MeasureFile, HoldsEveryKeyInOrderWithTheRegistersInHexAndTheClockInHertz) {
    TempDir dir;
    PhysicalMemory memory(dir, static_cast<std::uint64_t>(IO_WINDOW) + IO_WINDOW_SIZE);
    putTheHandhelds(memory);
    memory.put(EMULATION_AT, 0xFFFFFFFFu, 4);
    ASSERT_TRUE(memory.ok());
    Measurement m = measured();
    m.registers = readBoardRegisters(memory.path());
    EXPECT_EQ(written(m), "frames_per_second = 96.50\n"
                          "screen_copy_ms = 2.250\n"
                          "memory_blit_ms = 7.305\n"
                          "memory_fill_ms = 3.125\n"
                          "memtimex0 = 0x7777\n"
                          "memtimex1 = 0x07F2\n"
                          "memcfgx = 0x001A\n"
                          "fclk_hz = 199065600\n"
                          "kernel = 2.4.26-open2x; Linux version 2.4.26-open2x (gcc version 4.0.2) #1\n"
                          "model = F100\n"
                          "firmware = /etc/open2x: 0.2\n"
                          "emulated = no\n");
}

// What cannot be read is said to be so, and everything else is still written.
struct UnreadableCase {
    const char* name;
    std::uint64_t size; // of the stand-in; 0: no device at all
    const char* lines;  // the register lines the file then holds, and emulated
};

std::ostream& operator<<(std::ostream& os, const UnreadableCase& c) { return os << c.name; }

class MeasureUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(MeasureUnreadable, WritesTheOtherKeysAndSaysSo) {
    const UnreadableCase& c = GetParam();
    TempDir dir;
    Measurement m = measured();
    m.buttonsRead = false;
    m.firmware[0] = '\0';
    if (c.size == 0) {
        m.registers = readBoardRegisters((dir.path() + "/no-such-device").c_str());
        EXPECT_NE(std::string(m.registers.why).find("cannot be opened"), std::string::npos) << m.registers.why;
    } else {
        PhysicalMemory memory(dir, c.size);
        putTheHandhelds(memory);
        ASSERT_TRUE(memory.ok());
        m.registers = readBoardRegisters(memory.path());
    }
    const std::string text = written(m);
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
    EXPECT_NE(text.find("frames_per_second = 96.50\nscreen_copy_ms = 2.250\nmemory_blit_ms = 7.305\nmemory_fill_ms = 3.125\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("kernel = 2.4.26-open2x;"), std::string::npos) << text;
    EXPECT_NE(text.find("model = unknown\nfirmware = unknown\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Registers, MeasureUnreadable,
    ::testing::Values(UnreadableCase{"no_device", 0,
                                     "memtimex0 = unreadable\nmemtimex1 = unreadable\nmemcfgx = unreadable\n"
                                     "fclk_hz = unreadable\n"},
                      // Its last page lies past the end of the file: reading it faults, and the
                      // registers before it are kept.
                      UnreadableCase{"a_fault_at_the_boards_register", static_cast<std::uint64_t>(IO_WINDOW) + 0x4000,
                                     "memtimex0 = 0x7777\nmemtimex1 = 0x07F2\nmemcfgx = 0x001A\nfclk_hz = 199065600\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureUnreadable, TheBoardsRegisterUnreadIsNeitherYesNorNo) {
    TempDir dir;
    PhysicalMemory memory(dir, static_cast<std::uint64_t>(IO_WINDOW) + 0x4000);
    ASSERT_TRUE(memory.ok());
    Measurement m = measured();
    m.registers = readBoardRegisters(memory.path());
    EXPECT_FALSE(m.registers.emulation.read);
    EXPECT_NE(written(m).find("emulated = unreadable\n"), std::string::npos);
}

// The kernel's formula, against the figures the boot loader's start.S gives beside each value.
TEST(MeasureClock, PllValuesGiveTheBootLoadersFigures) {
    struct Row {
        const char* name;
        std::uint16_t value;
        unsigned long hz;
    };
    for (const Row& row : {Row{"fclk 0x4904, \"199MHz\"", 0x4904, 199065600}, Row{"uclk 0x6002, \"95.xxxMHz\"", 0x6002, 95846400},
                           Row{"aclk 0x9802, 147456000", 0x9802, 147456000}}) {
        EXPECT_EQ(pllHz(row.value), row.hz) << row.name;
    }
}

TEST(MeasureModel, TheIdleBitsOfTheButtonWordNameIt) {
    struct Row {
        const char* name;
        std::uint32_t word;
        const char* model; // NULL: unknown
    };
    for (const Row& row : {Row{"open2x_f100_idle", 0xFFF00000u, "F100"},
                           Row{"open2x_f100_with_b_and_start_held", 0xFFF00000u | 1u << 13 | 1u << 8, "F100"},
                           Row{"makers_f100_kernel_idle", 0xFFF80000u, "F100"},
                           Row{"f200_idle", 0x00080000u, "F200"},
                           Row{"f200_with_the_stick_and_volume_held", 0x00080000u | 0x1u | 1u << 17, "F200"},
                           Row{"all_clear", 0, nullptr},
                           Row{"all_set", 0xFFFFFFFFu, nullptr},
                           Row{"f100_with_an_idle_bit_clear", 0xFFF00000u & ~(1u << 20), nullptr}}) {
        const char* model = modelOfButtonWord(row.word);
        EXPECT_EQ(std::string(model ? model : "unknown"), std::string(row.model ? row.model : "unknown")) << row.name;
    }
}

TEST(MeasureFirmware, TheFirstFileWithALineOfTextSaysIt) {
    TempDir dir;
    const std::string blank = dir.path() + "/blank", issue = dir.path() + "/issue", missing = dir.path() + "/missing";
    std::ofstream(blank) << "\n  \n";
    std::ofstream(issue) << "\n\nWelcome to the Erik's uClibc development environment.\n\n";
    const char* const files[] = {missing.c_str(), blank.c_str(), issue.c_str(), nullptr};
    char text[160];
    describeFirmware(files, text, sizeof text);
    EXPECT_EQ(std::string(text), issue + ": Welcome to the Erik's uClibc development environment.");
    const char* const none[] = {missing.c_str(), blank.c_str(), nullptr};
    describeFirmware(none, text, sizeof text);
    EXPECT_STREQ(text, "");
}

// The file replaces the old one whole or not at all: what a folder holds after a save, good or
// failed, given what it held before.
struct SaveCase {
    const char* name;
    const char* before;   // the old file's text; nullptr: none
    bool staleTemporary;  // a temporary file left by a run switched off mid-write
    bool pathIsAFolder;   // the file's name taken by a folder with something in it: the rename fails
    bool saved;
};

std::ostream& operator<<(std::ostream& os, const SaveCase& c) { return os << c.name; }

class MeasureSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(MeasureSave, ReplacesTheFileWholeAndLeavesNoTemporary) {
    const SaveCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.path() + "/charge-measured.txt";
    ASSERT_EQ(temporaryBeside(path).rfind(dir.path() + "/", 0), 0u) << "not in the file's folder: " << temporaryBeside(path);
    if (c.before) {
        std::ofstream(path) << c.before;
    }
    if (c.staleTemporary) {
        std::ofstream(temporaryBeside(path)) << "frames_per_second = 1";
    }
    if (c.pathIsAFolder) {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        std::ofstream(path + "/keep") << "x";
    }
    std::string why;
    EXPECT_EQ(saveMeasurement(path, measured(), why), c.saved) << why;
    EXPECT_EQ(access(temporaryBeside(path).c_str(), F_OK), -1) << "the temporary file is left";
    if (c.saved) {
        EXPECT_EQ(readText(path), written(measured()));
    } else if (c.pathIsAFolder) {
        EXPECT_EQ(readText(path + "/keep"), "x");
        EXPECT_NE(why.find("cannot rename"), std::string::npos) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replace, MeasureSave,
    ::testing::Values(SaveCase{"where_there_was_none", nullptr, false, false, true},
                      SaveCase{"over_an_earlier_file", "frames_per_second = 50.00\n", false, false, true},
                      SaveCase{"over_a_temporary_left_by_a_switch_off", "frames_per_second = 50.00\n", true, false, true},
                      SaveCase{"over_a_folder_of_its_name", nullptr, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the folder is gone, it says which step failed, and leaves nothing.
TEST(MeasureSave, IntoAMissingFolderSaysSoAndLeavesNothing) {
    TempDir dir;
    const std::string path = dir.path() + "/gone/charge-measured.txt";
    std::string why;
    EXPECT_FALSE(saveMeasurement(path, measured(), why));
    EXPECT_NE(why.find("cannot create " + temporaryBeside(path) + ": No such file or directory"), std::string::npos) << why;
    EXPECT_EQ(access((dir.path() + "/gone").c_str(), F_OK), -1);
}

// The plain blit the file times: two RGB565 pixels a word, the first in the low half.
TEST(MeasureBlit, ConvertsEachPixelToRgb565) {
    const std::vector<std::uint32_t> source = {0x00FFFFFF, 0x00000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456};
    std::vector<std::uint32_t> target(source.size() / 2);
    blitToRgb565(source.data(), target.data(), static_cast<int>(source.size()));
    EXPECT_EQ(target[0], 0x0000FFFFu);
    EXPECT_EQ(target[1], 0x07E0F800u);
    EXPECT_EQ(target[2], 0x11AA001Fu);
}

} // namespace
