// What the emulator's tests share that is not a class: the desktop's frame, the card's files, the
// button word as the game reads it.
#include "emulated_handheld.h"

// Helpers the emulator tests share outside the handheld class. connectTo retries a Unix-socket
// connection until the limit and gives the connected descriptor, or -1 if none came in time.
// desktopFrame runs the desktop build's frame dump. partitionStart and fileOnTheCard read files
// from card images with mtools. expectTheDesktopsFirstFrame compares a screendump against that
// frame pixel by pixel. padPressed decodes a button word through the game's own reader. bootOn
// turns a Machine into a Boot, and waitForGreen waits for the light to turn from red to green.
int connectTo(const std::string& path, milliseconds limit) {
    int fd = -1;
    eventually(
        [&] {
            fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // snprintf cuts a path longer than sun_path short instead of writing past it.
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                return true;
            }
            // Each failed attempt closes its socket, so the retries leak no descriptors.
            close(fd);
            fd = -1;
            return false;
        },
        limit);
    return fd;
}

std::vector<std::uint8_t> desktopFrame(const char* state) {
    TempDir out;
    const std::string command = std::string("cd " CHARGE_SOURCE_DIR " && " CHARGE_FRAME_DUMP " ") + out.path();
    // A failing frame dump gives an empty frame, which the caller's size check then rejects.
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    // The file holds two bytes a pixel, low byte first.
    const std::string bytes = readText(out.path() + "/" + state + ".rgb565");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string madeCard(const std::string& board) {
    return std::string(CHARGE_EMULATOR) + (board == "gp2x" ? "/gp2x/card.img" : "/card.img");
}

std::optional<std::uint64_t> partitionStart(const std::string& card) {
    std::string table(512, '\0');
    std::ifstream in(card, std::ios::binary);
    // A short file, or one without the 0x55 0xaa signature at bytes 510 and 511, has no partition
    // table.
    if (!in.read(&table[0], 512) || static_cast<unsigned char>(table[510]) != 0x55 ||
        static_cast<unsigned char>(table[511]) != 0xaa) {
        return std::nullopt;
    }
    std::uint32_t start = 0;
    // The first entry sits at byte 446, and its start sector at offset 8, four bytes low first,
    // read here from the top byte down. For example, 00 08 00 00 gives sector 2048, which is
    // 1048576 bytes.
    for (int i = 3; i >= 0; --i) {
        start = start << 8 | static_cast<unsigned char>(table[446 + 8 + i]);
    }
    return static_cast<std::uint64_t>(start) * 512;
}

std::optional<std::string> fileOnTheCard(const std::string& card, const std::string& board, const std::string& path) {
    std::string image = card;
    if (board == "gp2x") {
        const std::optional<std::uint64_t> start = partitionStart(card);
        if (!start) {
            return std::nullopt;
        }
        // mtools' "@@offset" suffix opens the file system that many bytes into the image.
        image += "@@" + std::to_string(*start);
    }
    TempDir out;
    const std::string copy = out.path() + "/file";
    const std::string command = "MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "' '::" + path + "' '" + copy + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    return readText(copy);
}

void expectTheDesktopsFirstFrame(const Screen& s) {
    ASSERT_EQ(s.width, WIDTH);
    ASSERT_EQ(s.height, HEIGHT);
    // The reference frame is chosen by the light the screen shows.
    const std::vector<std::uint8_t> desktop = desktopFrame(s.isGreen(LIGHT_X, LIGHT_Y) ? "charge-0-green" : "charge-0-red");
    ASSERT_EQ(desktop.size(), static_cast<std::size_t>(WIDTH) * HEIGHT * 2);
    // QEMU widens each 5- or 6-bit channel by shifting: the low bits stay clear on a 16-bit screen,
    // and shifting back gives the pixel the game wrote.
    int wide = 0, differ = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const std::uint8_t* p = s.at(x, y);
            // A 16-bit pixel widened by shifting leaves the low 3, 2 and 3 bits of red, green and
            // blue clear.
            wide += (p[0] & 7) != 0 || (p[1] & 3) != 0 || (p[2] & 7) != 0;
            const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 2;
            const int want = desktop[at] | desktop[at + 1] << 8;
            // The channels are packed back into RGB565: (0xf8, 0, 0) gives 0xf800.
            differ += ((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3)) != want;
        }
    }
    EXPECT_EQ(wide, 0) << "pixels with more than 16 bits of colour";
    EXPECT_EQ(differ, 0) << "pixels unlike the desktop's frame";
}

std::set<int> padPressed(std::uint32_t word) {
    GpioPad pad("/dev/null");
    pad.setMode(PAD_MODE_COMBINED);
    // The word is set by hand before decode.
    pad.raw = word;
    pad.decode();
    std::set<int> pressed;
    for (int i = 0; i < PAD_BUTTON_COUNT; ++i) {
        if (pad.isPressed(i)) {
            pressed.insert(i);
        }
    }
    return pressed;
}

Boot bootOn(const Machine& m, int intervalMs) {
    Boot how;
    how.board = m.board;
    // Only the GP2X board takes the machine's naming, kernel and model; the Versatile board keeps
    // Boot's defaults.
    if (isGp2x(m)) {
        how.names = m.names;
        how.kernel = m.kernel;
        how.model = m.model;
    }
    how.intervalMs = intervalMs;
    return how;
}

bool waitForGreen(EmulatedHandheld& handheld, milliseconds limit) {
    // Red is awaited first, so a light already green must turn red before green counts. Each wait
    // gets its own limit, so the whole can take twice it.
    return handheld.waitForScreen([](const Screen& s) { return s.isRed(LIGHT_X, LIGHT_Y); }, limit) &&
           handheld.waitForScreen([](const Screen& s) { return s.isGreen(LIGHT_X, LIGHT_Y); }, limit);
}
