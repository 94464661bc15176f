// Button reader tests: a real FIFO stands in for the device, the library's key[] for the keyboard.
#include "gpio_pad.h"
#include "button_word.h"
#include "keyboard_guard.h"
#include "test_env.h"

#include <allegro.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>

namespace {

// Builds a one-bit mask, e.g. bit(13) is 0x2000; n must lie in 0..31, since shifting a 32-bit
// value by 32 or more is undefined.
constexpr std::uint32_t bit(int n) { return std::uint32_t{1} << n; }

// Members are built in declaration order, so the FIFO exists before the reader opens its path, and
// they are destroyed in reverse, so the reader goes before the FIFO.
class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.ready());
        ASSERT_GE(pad.fd, 0);
        // A reader starts in mode 0, and every mode other than combined reports nothing, so each
        // fixture test queries in combined mode.
        pad.setMode(PAD_MODE_COMBINED);
    }

    KeyboardGuard keyboard;
    FifoDevice device;
    GpioPad pad{device.path()};
};

// ---- Device words -------------------------------------------------------

struct WordCase {
    // Also serves as the gtest case name through the generator lambda, so it may hold only
    // letters, digits and underscores.
    const char* name;
    std::uint32_t word;
    std::set<int> decoded;   // logical buttons set after decoding
    std::set<int> cardinals; // which of up/down/left/right the combined query reports
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const WordCase& c) { return os << c.name; }

// Each diagonal alone counts as one cardinal, and a pair reports the union of both bits'
// cardinals. For example, left plus up-left gives left from bit 2 and up from bit 1, so both are
// reported, while up plus up-left gives up twice, so only up is reported. Bits 18 and above, stick
// push included, decode to nothing.
const WordCase WORD_CASES[] = {
    {"nothing", 0, {}, {}},
    {"stick_up", bit(0), {PAD_UP}, {PAD_UP}},
    {"stick_up_left_counts_as_up_not_left", bit(1), {PAD_UP_LEFT}, {PAD_UP}},
    {"stick_left", bit(2), {PAD_LEFT}, {PAD_LEFT}},
    {"stick_down_left_counts_as_left_not_down", bit(3), {PAD_DOWN_LEFT}, {PAD_LEFT}},
    {"stick_down", bit(4), {PAD_DOWN}, {PAD_DOWN}},
    {"stick_down_right_counts_as_down_not_right", bit(5), {PAD_DOWN_RIGHT}, {PAD_DOWN}},
    {"stick_right", bit(6), {PAD_RIGHT}, {PAD_RIGHT}},
    {"stick_up_right_counts_as_right_not_up", bit(7), {PAD_UP_RIGHT}, {PAD_RIGHT}},
    {"start", bit(8), {PAD_START}, {}},
    {"select", bit(9), {PAD_SELECT}, {}},
    {"l", bit(10), {PAD_L}, {}},
    {"r", bit(11), {PAD_R}, {}},
    {"a", bit(12), {PAD_A}, {}},
    {"b", bit(13), {PAD_B}, {}},
    {"x", bit(14), {PAD_X}, {}},
    {"y", bit(15), {PAD_Y}, {}},
    {"volume_up", bit(16), {PAD_VOL_UP}, {}},
    {"volume_down", bit(17), {PAD_VOL_DOWN}, {}},
    {"up_and_up_left", bit(0) | bit(1), {PAD_UP, PAD_UP_LEFT, PAD_UP_AND_UP_LEFT}, {PAD_UP}},
    {"left_and_up_left", bit(2) | bit(1), {PAD_LEFT, PAD_UP_LEFT, PAD_LEFT_AND_UP_LEFT},
     {PAD_UP, PAD_LEFT}},
    {"up_and_up_right", bit(0) | bit(7), {PAD_UP, PAD_UP_RIGHT, PAD_UP_AND_UP_RIGHT},
     {PAD_UP, PAD_RIGHT}},
    {"right_and_up_right", bit(6) | bit(7), {PAD_RIGHT, PAD_UP_RIGHT, PAD_RIGHT_AND_UP_RIGHT},
     {PAD_RIGHT}},
    {"down_and_down_left", bit(4) | bit(3), {PAD_DOWN, PAD_DOWN_LEFT, PAD_DOWN_AND_DOWN_LEFT},
     {PAD_DOWN, PAD_LEFT}},
    {"left_and_down_left", bit(2) | bit(3), {PAD_LEFT, PAD_DOWN_LEFT, PAD_LEFT_AND_DOWN_LEFT},
     {PAD_LEFT}},
    {"down_and_down_right", bit(4) | bit(5),
     {PAD_DOWN, PAD_DOWN_RIGHT, PAD_DOWN_AND_DOWN_RIGHT}, {PAD_DOWN}},
    {"right_and_down_right", bit(6) | bit(5),
     {PAD_RIGHT, PAD_DOWN_RIGHT, PAD_RIGHT_AND_DOWN_RIGHT}, {PAD_RIGHT, PAD_DOWN}},
    {"bits_18_to_31_ignored", 0xFFFC0000u, {}, {}},
    {"bits_18_to_31_beside_b", 0xFFFC0000u | bit(13), {PAD_B}, {}},
};

class WordTest : public PadTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordTest, DecodesAndAnswersCombinedQueries) {
    const WordCase& c = GetParam();
    ASSERT_TRUE(device.sendWord(c.word));
    pad.poll();
    // raw keeps the whole word, ignored high bits included.
    EXPECT_EQ(pad.raw, c.word);
    for (int i = 0; i < PAD_BUTTON_COUNT; ++i) {
        EXPECT_EQ(pad.buttons[i], c.decoded.count(i) == 1) << "decoded button " << i;
        // The first four indices are answered from the cardinal set; every other index must match
        // its decoded flag.
        const bool expected = i < 4 ? c.cardinals.count(i) == 1 : c.decoded.count(i) == 1;
        EXPECT_EQ(pad.isPressed(i), expected) << "query " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceWords, WordTest, ::testing::ValuesIn(WORD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The word's layout as button_word.h writes it for the reader, the tests and the emulated board,
// in figures of its own: the kernel's mmsp2-key driver, the F100's build.
struct LayoutCase {
    const char* name;
    std::uint32_t named;
    int bit;
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c) { return os << c.name; }

// Bit 18, stick push, is named here even though the decoder ignores it.
const LayoutCase LAYOUT_CASES[] = {
    {"stick_up", BUTTON_STICK_UP, 0},
    {"stick_up_left", BUTTON_STICK_UP_LEFT, 1},
    {"stick_left", BUTTON_STICK_LEFT, 2},
    {"stick_down_left", BUTTON_STICK_DOWN_LEFT, 3},
    {"stick_down", BUTTON_STICK_DOWN, 4},
    {"stick_down_right", BUTTON_STICK_DOWN_RIGHT, 5},
    {"stick_right", BUTTON_STICK_RIGHT, 6},
    {"stick_up_right", BUTTON_STICK_UP_RIGHT, 7},
    {"start", BUTTON_START, 8},
    {"select", BUTTON_SELECT, 9},
    {"l", BUTTON_L, 10},
    {"r", BUTTON_R, 11},
    {"a", BUTTON_A, 12},
    {"b", BUTTON_B, 13},
    {"x", BUTTON_X, 14},
    {"y", BUTTON_Y, 15},
    {"volume_up", BUTTON_VOLUME_UP, 16},
    {"volume_down", BUTTON_VOLUME_DOWN, 17},
    {"stick_push", BUTTON_STICK_PUSH, 18},
};

// Checks only constants, so no fixture, device or reader is needed.
class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, NamesItsBit) { EXPECT_EQ(GetParam().named, bit(GetParam().bit)); }

INSTANTIATE_TEST_SUITE_P(ButtonWord, LayoutTest, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Keyboard equivalents -----------------------------------------------

struct KeyCase {
    const char* name;
    int button;
    std::uint32_t word;
    int heldKey; // -1: none
    bool expected;
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.name; }

// Each key is ORed with its bit. KEY_B is not the key for PAD_B; the key is found by a fixed
// table, not by matching the button's letter.
const KeyCase KEY_CASES[] = {
    {"b_from_f_alone", PAD_B, 0, KEY_F, true},
    {"b_from_bit_alone", PAD_B, bit(13), -1, true},
    {"b_from_bit_and_f", PAD_B, bit(13), KEY_F, true},
    {"b_from_neither", PAD_B, 0, -1, false},
    {"b_not_from_other_key", PAD_B, 0, KEY_B, false},
    {"y_from_r", PAD_Y, 0, KEY_R, true},
    {"x_from_c", PAD_X, 0, KEY_C, true},
    {"a_from_d", PAD_A, 0, KEY_D, true},
    {"l_from_a", PAD_L, 0, KEY_A, true},
    {"r_from_s", PAD_R, 0, KEY_S, true},
};

class KeyTest : public PadTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, KeyIsOredWithItsBit) {
    const KeyCase& c = GetParam();
    if (c.heldKey >= 0) {
        // Set before the poll, because keys are sampled when the word is decoded, not when the
        // button is queried.
        key[c.heldKey] = 1;
    }
    ASSERT_TRUE(device.sendWord(c.word));
    pad.poll();
    EXPECT_EQ(pad.buttons[c.button], c.expected);
    EXPECT_EQ(pad.isPressed(c.button), c.expected);
}

INSTANTIATE_TEST_SUITE_P(KeyboardEquivalents, KeyTest, ::testing::ValuesIn(KEY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PadTest, VolumeStartAndSelectHaveNoKey) {
    // Even with every key held and no word sent, these four buttons stay clear. The loop relies on
    // volume up through select having contiguous indices.
    KeyboardGuard::holdAll();
    pad.poll();
    for (int i = PAD_VOL_UP; i <= PAD_SELECT; ++i) {
        EXPECT_FALSE(pad.buttons[i]) << "button " << i;
        EXPECT_FALSE(pad.isPressed(i)) << "query " << i;
    }
}

TEST_F(PadTest, KeysAreTakenAtDecodeTime) {
    key[KEY_F] = 1;
    // Without a poll, buttons[] is still clear, so a held F key does not count yet.
    EXPECT_FALSE(pad.isPressed(PAD_B)) << "before the first poll";
    pad.poll();
    key[KEY_F] = 0;
    // The poll took a snapshot, and releasing F does not clear B until the next decode.
    EXPECT_TRUE(pad.isPressed(PAD_B)) << "until the next poll";
    pad.poll();
    EXPECT_FALSE(pad.isPressed(PAD_B));
}

struct ArrowCase {
    const char* name;
    int arrowKey;
    int direction;
};

std::ostream& operator<<(std::ostream& os, const ArrowCase& c) { return os << c.name; }

const ArrowCase ARROW_CASES[] = {
    {"up", KEY_UP, PAD_UP},
    {"down", KEY_DOWN, PAD_DOWN},
    {"left", KEY_LEFT, PAD_LEFT},
    {"right", KEY_RIGHT, PAD_RIGHT},
};

class ArrowTest : public PadTest, public ::testing::WithParamInterface<ArrowCase> {};

// Arrow keys, unlike the lettered keys, are read live by isPressed. They count before any poll and
// after a release-and-hold with no poll in between, but never in buttons[].
TEST_P(ArrowTest, CountsAtQueryTimeOnlyForItsDirection) {
    const ArrowCase& c = GetParam();
    key[c.arrowKey] = 1;
    for (int i = 0; i < PAD_BUTTON_COUNT; ++i) {
        EXPECT_EQ(pad.isPressed(i), i == c.direction) << "before the first poll, query " << i;
    }
    pad.poll();
    key[c.arrowKey] = 0;
    EXPECT_FALSE(pad.isPressed(c.direction)) << "released after the poll";
    key[c.arrowKey] = 1;
    EXPECT_TRUE(pad.isPressed(c.direction)) << "held again, no poll";
    for (int i = 0; i < PAD_BUTTON_COUNT; ++i) {
        EXPECT_FALSE(pad.buttons[i]) << "arrow keys are not decoded, button " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(ArrowKeys, ArrowTest, ::testing::ValuesIn(ARROW_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The device's stream ------------------------------------------------

TEST_F(PadTest, NoNewDataKeepsThePreviousState) {
    ASSERT_TRUE(device.sendWord(bit(13)));
    pad.poll();
    // Polls that find the FIFO empty must leave the last word in place. Only a new word, such as
    // the zero below, releases B.
    pad.poll();
    pad.poll();
    EXPECT_EQ(pad.raw, bit(13));
    EXPECT_TRUE(pad.isPressed(PAD_B));
    ASSERT_TRUE(device.sendWord(0));
    pad.poll();
    EXPECT_FALSE(pad.isPressed(PAD_B));
}

TEST_F(PadTest, ShortReadIsIgnored) {
    ASSERT_TRUE(device.sendWord(bit(13)));
    pad.poll();
    // 0xFF bytes would set bit 0, which is up, if they were taken as part of a word. Up staying
    // clear shows each fragment was dropped.
    const unsigned char partial[3] = {0xFF, 0xFF, 0xFF};
    for (std::size_t n = 1; n <= sizeof partial; ++n) {
        ASSERT_TRUE(device.send(partial, n));
        pad.poll();
        EXPECT_EQ(pad.raw, bit(13)) << n << " byte(s)";
        EXPECT_TRUE(pad.isPressed(PAD_B)) << n << " byte(s)";
        EXPECT_FALSE(pad.isPressed(PAD_UP)) << n << " byte(s)";
    }
    // After six stray bytes, START must decode alone. If the fragments had stayed queued, this
    // word would be read misaligned.
    ASSERT_TRUE(device.sendWord(bit(8)));
    pad.poll();
    EXPECT_TRUE(pad.isPressed(PAD_START)) << "the next whole word is read again";
    EXPECT_FALSE(pad.isPressed(PAD_B));
}

TEST_F(PadTest, WordIsReadInNativeByteOrder) {
    const unsigned char bytes[4] = {0x00, 0x20, 0x00, 0x00}; // bit 13, little-endian
    std::uint32_t native;
    // This is the host's own reading of the four bytes, so the test holds on either byte order. B
    // is checked only where the bytes mean bit 13, which is on little-endian hosts.
    std::memcpy(&native, bytes, sizeof native);
    ASSERT_TRUE(device.send(bytes, sizeof bytes));
    pad.poll();
    EXPECT_EQ(pad.raw, native);
    if (native == bit(13)) {
        EXPECT_TRUE(pad.isPressed(PAD_B));
    }
}

TEST(PadWithoutDevice, OnlyTheKeyboardCounts) {
    KeyboardGuard keyboard;
    // The open fails, fd stays -1, and polling still samples the keyboard.
    GpioPad pad("/nonexistent/GPIO");
    pad.setMode(PAD_MODE_COMBINED);
    EXPECT_EQ(pad.fd, -1);
    pad.poll();
    EXPECT_EQ(pad.raw, 0u);
    EXPECT_FALSE(pad.isPressed(PAD_B));
    key[KEY_F] = 1;
    pad.poll();
    EXPECT_TRUE(pad.isPressed(PAD_B));
    KeyboardGuard::holdAll();
    pad.poll();
    // START has no keyboard key, so holding every key with no device leaves it clear.
    EXPECT_FALSE(pad.isPressed(PAD_START));
}

// The device's flags as the kernel holds them (/proc/self/fdinfo), and what the reader's descriptor
// names (/proc/self/fd) before and after the reader is destroyed.
TEST(PadDevice, IsOpenedReadWriteAndNonBlockingAndClosedWithTheReader) {
    FifoDevice device;
    ASSERT_TRUE(device.ready());
    // Heap-allocated so the reader can be destroyed at a chosen point while its descriptor number
    // is still checked.
    auto* pad = new GpioPad(device.path());
    const int fd = pad->fd;
    ASSERT_GE(fd, 0);
    const std::string info = readText("/proc/self/fdinfo/" + std::to_string(fd));
    const std::size_t at = info.find("flags:");
    ASSERT_NE(at, std::string::npos) << info;
    // The fdinfo flags field is octal. The six skipped characters are "flags:", and strtol skips
    // the whitespace after them.
    const long flags = std::strtol(info.c_str() + at + 6, nullptr, 8);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR) << "flags " << std::oct << flags;
    EXPECT_NE(flags & O_NONBLOCK, 0) << "flags " << std::oct << flags;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX] = {};
    // readlink does not add a terminator. Reading at most size-1 bytes into a zeroed buffer keeps
    // the result a C string.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, device.path());
    delete pad;
    std::memset(target, 0, sizeof target);
    // Once closed, the descriptor number may be reused for another file. The test therefore
    // accepts either a failed readlink or a different target.
    EXPECT_TRUE(readlink(link.c_str(), target, sizeof target - 1) < 0 || std::string(target) != device.path())
        << "the device is still open after the reader has gone";
}

// Seen in a child with a private, empty /dev, so the machine's own /dev is never touched and no
// other process can open the stand-in device meanwhile.
TEST(PadDefaultDevice, OpensDevGpio) {
    // A distinct exit status, which the parent turns into a skip instead of a failure.
    constexpr int CANNOT_ISOLATE = 77;
    // Forked so the mount namespace change and the tmpfs on /dev affect only the child.
    const pid_t child = fork();
    if (child == 0) {
        // Marking / recursively private keeps the tmpfs mount from propagating out of the new
        // namespace. _exit is used so the child does not run the parent's exit handlers or flush
        // its copied stdio buffers.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0 || mkfifo("/dev/GPIO", 0600) != 0) {
            _exit(CANNOT_ISOLATE);
        }
        // O_RDWR opens a FIFO without waiting for a reader. It is opened before the
        // default-constructed reader, which opens /dev/GPIO itself.
        const int writer = open("/dev/GPIO", O_RDWR | O_NONBLOCK);
        GpioPad pad;
        pad.setMode(PAD_MODE_COMBINED);
        const std::uint32_t word = bit(8);
        // A write counts only when all four bytes went in.
        const bool sent = write(writer, &word, sizeof word) == sizeof word;
        pad.poll();
        _exit(sent && pad.isPressed(PAD_START) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash or signal in the child fails here, never reaching the status checks.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CANNOT_ISOLATE) {
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "START written to /dev/GPIO was not read";
}

// ---- Queries outside the defined behaviour ------------------------------

// A reader made in memory where every byte is a true bool: whatever lies past its buttons reads as
// pressed, so a query one past the end would say so.
TEST_F(PadTest, OutOfRangeIndexIsNotPressed) {
    KeyboardGuard::holdAll();
    // The buffer is filled with ones, so any bool read past the buttons, inside the 64 spare
    // bytes, would read true. A query on an out-of-range index must therefore reject the index,
    // not rely on what lies beyond the array.
    alignas(GpioPad) unsigned char memory[sizeof(GpioPad) + 64];
    std::memset(memory, 1, sizeof memory);
    GpioPad* filled = new (memory) GpioPad(device.path());
    filled->setMode(PAD_MODE_COMBINED);
    ASSERT_TRUE(device.sendWord(0xFFFFFFFFu));
    filled->poll();
    for (int index : {INT_MIN, -1000, -1, int{PAD_BUTTON_COUNT}, 27, 1000, INT_MAX}) {
        EXPECT_FALSE(filled->isPressed(index)) << "index " << index;
    }
    // The last valid index does read as held, so the all-ones word and holdAll did take effect.
    EXPECT_TRUE(filled->isPressed(PAD_BUTTON_COUNT - 1)) << "the last button, held";
    // Built with placement new, so the object is destroyed by calling the destructor directly; the
    // stack buffer is never deleted.
    filled->~GpioPad();
}

TEST_F(PadTest, ModesOtherThanCombinedReportNothing) {
    KeyboardGuard::holdAll();
    ASSERT_TRUE(device.sendWord(0xFFFFFFFFu));
    pad.poll();
    for (int m : {0, 1, 2, 3, 4, 6, 7, 255}) {
        pad.setMode(static_cast<std::uint8_t>(m));
        for (int i = 0; i < PAD_BUTTON_COUNT; ++i) {
            EXPECT_FALSE(pad.isPressed(i)) << "mode " << m << ", query " << i;
        }
    }
    pad.setMode(PAD_MODE_COMBINED);
    // No poll happened between mode changes, so the decoded state survives switching modes and
    // back.
    EXPECT_TRUE(pad.isPressed(PAD_B));
}

TEST(PadConstruction, StartsClearInModeZero) {
    KeyboardGuard keyboard;
    GpioPad pad("/nonexistent/GPIO");
    EXPECT_EQ(pad.raw, 0u);
    // Mode 0 is not combined, so a fresh reader answers no query until setMode is called.
    EXPECT_EQ(pad.mode, 0);
    for (bool b : pad.buttons) {
        EXPECT_FALSE(b);
    }
}

} // namespace
