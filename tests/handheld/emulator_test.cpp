// The release's game on the emulated handheld (tools/handheld/emulated-handheld.sh): a whole ARM machine
// under qemu-system-arm with a kernel, started as the handheld starts it: init starts the menu (a
// stand-in), the menu the launcher on the SD card, the launcher the game, and the game the menu
// again. So the library's own start-up runs as on the handheld: LinuxThreads, the console driver,
// the framebuffer, OSS sound, /dev/GPIO. The screen is read through QEMU's monitor (screendump),
// keys come from its sendkey, button words go to the device through the second serial port and
// requests to the menu's watcher through the third, and the sound is captured as WAV. How the game
// ended comes on the serial console, from the kernel's process accounting.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "button_word.h"
#include "gpio_pad.h"
#include "recorded_sound.h"
#include "ppm.h"
#include "screen_places.h"
#include "test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int WIDTH = 320, HEIGHT = 240;
constexpr std::uint32_t DEVICE_START = BUTTON_START, DEVICE_B = BUTTON_B;

// The emulator's pace sets every wait; these only bound them.
constexpr milliseconds BOOT_LIMIT(60000);
constexpr milliseconds EXIT_LIMIT(30000);
constexpr milliseconds POLL(25);
constexpr milliseconds KEY_HOLD(100);
// The game's peak resident size in the guest may not pass this: about five times what it measured
// (1.6 MB), and a third of the 23 MB the handheld leaves a program.
constexpr long PEAK_LIMIT_KB = 8192;

// How to boot: the board (versatile, the stand-in, or gp2x, the handheld's own kernel on the
// project's MMSP2 board), the light's interval (on the card's launcher), sound, how the menu starts
// the game (tools/handheld/emulated-handheld.sh's --launch), and whether the guest has virtual
// terminals.
struct Boot {
    std::string board = "versatile";
    std::string names = "devfsd"; // on the GP2X board: devfsd's old names beside devfs's, or devfs's alone
    bool probe = false;            // on the GP2X board: the probe of its drivers as init
    std::string kernel = "open2x"; // on the GP2X board: which kernel, Open2x's or the maker's,
    std::string model = "f100";    // and for which model
    int intervalMs = 1000;
    std::string allegroCfg; // the text of an allegro.cfg beside the game on the card; empty: none
    bool sound = true;
    std::string launch = "serial";
    bool terminals = true;
    std::string launcher = "charge.gpe"; // the launcher on the card the menu starts: the game's, or charge-measure.gpe
    std::string keptCard; // a card image the boot keeps what the guest writes on (--keep-card); empty: writes are thrown away

    // The program the launcher starts: its name without ".gpe".
    std::string program() const { return launcher.substr(0, launcher.size() - 4); }
    bool logUnimplemented = false; // QEMU's log of accesses no device models (-d unimp)
};

// How a boot ended, as the serial console tells it.
struct Ending {
    std::vector<int> gameStatuses;       // each game process the menu or shell started, as a shell shows its status
    std::vector<std::string> menuStarts; // what each of the menu's starts said
    std::optional<long> peakKb;          // the game's peak resident size, as the menu's watcher saw it
};

// One screendump: rows of red, green, blue from the top.
struct Screen {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    // The centre of a 32 x 32 lamp whose top left is at (x, y).
    char hue(int x, int y) const {
        if (width != WIDTH || height != HEIGHT) {
            return '?';
        }
        const std::uint8_t* p = at(centreOf(x), centreOf(y));
        return lampHue(p[0], p[1], p[2]);
    }
    bool isGreen(int x, int y) const { return hue(x, y) == 'g'; }
    bool isRed(int x, int y) const { return hue(x, y) == 'r'; }
    bool gameShown() const { return isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }
};

int connectTo(const std::string& path, milliseconds limit) {
    int fd = -1;
    eventually(
        [&] {
            fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                return true;
            }
            close(fd);
            fd = -1;
            return false;
        },
        limit);
    return fd;
}

// The emulated handheld booted with the release's game, which it starts at once.
class EmulatedHandheld {
public:
    explicit EmulatedHandheld(const Boot& boot)
        : console_(dir_.path() + "/console.log"), wav_(dir_.path() + "/sound.wav"), program_(boot.program()) {
        const std::string monitor = dir_.path() + "/monitor.sock", buttons = dir_.path() + "/buttons.sock",
                          requests = dir_.path() + "/requests.sock";
        std::vector<std::string> all = {CHARGE_SOURCE_DIR "/tools/handheld/emulated-handheld.sh", "boot", CHARGE_EMULATOR,
                                        "--board", boot.board, "--interval", std::to_string(boot.intervalMs),
                                        "--launch", boot.launch};
        if (boot.board == "gp2x") {
            all.push_back("--names");
            all.push_back(boot.names);
        }
        if (boot.probe) {
            all.push_back("--probe");
        }
        if (boot.kernel != "open2x" || boot.model != "f100") {
            for (const std::string& a : {std::string("--kernel"), boot.kernel, std::string("--model"), boot.model}) {
                all.push_back(a);
            }
        }
        if (!boot.sound) {
            all.push_back("--no-sound");
        }
        if (!boot.allegroCfg.empty()) {
            const std::string config = dir_.path() + "/allegro.cfg";
            std::ofstream(config) << boot.allegroCfg;
            all.push_back("--allegro-cfg");
            all.push_back(config);
        }
        if (!boot.terminals) {
            all.push_back("--no-vt");
        }
        if (boot.launcher != Boot().launcher) {
            all.push_back("--launcher");
            all.push_back(boot.launcher);
        }
        if (!boot.keptCard.empty()) {
            all.push_back("--keep-card");
            all.push_back(boot.keptCard);
        }
        const std::string unimplemented = dir_.path() + "/unimplemented.log";
        for (const std::string& a :
             {std::string("--"), std::string("-display"), std::string("none"), std::string("-serial"), "file:" + console_,
              std::string("-serial"), "unix:" + buttons + ",server=on,wait=off", std::string("-serial"),
              "unix:" + requests + ",server=on,wait=off", std::string("-monitor"), "unix:" + monitor + ",server=on,wait=off",
              std::string("-audiodev"), boot.sound ? "wav,id=sound,path=" + wav_ : std::string("none,id=sound")}) {
            all.push_back(a);
        }
        if (boot.logUnimplemented) {
            for (const std::string& a : {std::string("-d"), std::string("unimp"), std::string("-D"), unimplemented}) {
                all.push_back(a);
            }
        }
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            const int log = open((dir_.path() + "/qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        monitor_ = connectTo(monitor, milliseconds(10000));
        buttons_ = connectTo(buttons, milliseconds(10000));
        requests_ = connectTo(requests, milliseconds(10000));
        if (monitor_ >= 0) {
            reply(); // the banner and the first prompt
        }
    }
    ~EmulatedHandheld() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(monitor_);
        close(buttons_);
        close(requests_);
    }
    EmulatedHandheld(const EmulatedHandheld&) = delete;
    EmulatedHandheld& operator=(const EmulatedHandheld&) = delete;

    bool ready() const { return monitor_ >= 0 && buttons_ >= 0 && requests_ >= 0; }
    milliseconds sinceStart() const {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - started_);
    }

    // What the screen shows now.
    std::optional<Screen> screen() {
        const std::string path = dir_.path() + "/screen.ppm";
        std::remove(path.c_str());
        if (!command("screendump " + path)) {
            return std::nullopt;
        }
        return readPpm<Screen>(path);
    }
    // Polls the screen until it shows what is wanted; that screen, or nothing in time. A screendump
    // holds the emulated processor up for a few milliseconds, so the polls leave it time to run.
    std::optional<Screen> waitForScreen(const std::function<bool(const Screen&)>& wanted, milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            std::optional<Screen> s = screen();
            if (s && wanted(*s)) {
                return s;
            }
            std::this_thread::sleep_for(POLL);
        }
        return std::nullopt;
    }
    // A tap held as long as a player's. Without a hold time QEMU's tap is shorter than the
    // library's 10 ms keyboard poll: press and release then come in one read, and no frame sees it.
    bool sendKey(const std::string& name, milliseconds hold = KEY_HOLD) {
        return command("sendkey " + name + " " + std::to_string(hold.count()));
    }
    // What a monitor command answers, its echo and the prompt aside; nothing if it failed.
    std::optional<std::string> monitor(const std::string& text) {
        std::string answer;
        const std::string line = text + "\n";
        if (monitor_ < 0 || write(monitor_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            !reply(&answer)) {
            return std::nullopt;
        }
        return answer.substr(std::min(answer.find('\n') + 1, answer.size()));
    }
    bool sendButtons(std::uint32_t word) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                        static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
        return write(buttons_, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    }
    // A request to the menu's watcher: "term" or "intr".
    bool request(const std::string& what) {
        const std::string line = what + "\n";
        return write(requests_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // How the boot ended, once the emulator has: init powers off when the menu has ended.
    std::optional<Ending> waitForEnd(milliseconds limit) {
        int status = 0;
        if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) {
            return std::nullopt;
        }
        exited_ = true;
        Ending ending;
        const std::string text = console();
        const std::regex game("(?:init|gp2xmenu): " + program_ + " ended with status ([0-9]+)");
        static const std::regex start("gp2xmenu: start [0-9]+; ([^\r\n]*)");
        static const std::regex peak("gp2xmenu: the game's peak resident size: ([0-9]+) kB");
        for (auto m = std::sregex_iterator(text.begin(), text.end(), game); m != std::sregex_iterator(); ++m) {
            ending.gameStatuses.push_back(std::stoi((*m)[1]));
        }
        for (auto m = std::sregex_iterator(text.begin(), text.end(), start); m != std::sregex_iterator(); ++m) {
            ending.menuStarts.push_back((*m)[1]);
        }
        std::smatch m;
        if (std::regex_search(text, m, peak)) {
            ending.peakKb = std::stol(m[1]);
        }
        return ending;
    }
    std::string console() const { return readText(console_); }
    std::string qemuLog() const { return readText(dir_.path() + "/qemu.log"); }
    // QEMU's log of unimplemented accesses (Boot::logUnimplemented); nothing if QEMU never opened it.
    std::optional<std::string> unimplementedLog() const {
        const std::string path = dir_.path() + "/unimplemented.log";
        if (access(path.c_str(), F_OK) != 0) {
            return std::nullopt;
        }
        return readText(path);
    }
    const std::string& wavPath() const { return wav_; }

private:
    // Sends a monitor command and waits for its prompt.
    bool command(const std::string& text) {
        const std::string line = text + "\n";
        return monitor_ >= 0 && write(monitor_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && reply();
    }
    bool reply(std::string* answer = nullptr) {
        std::string seen;
        char buffer[512];
        while (seen.find("(qemu) ") == std::string::npos) {
            const ssize_t got = read(monitor_, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        if (answer) {
            *answer = seen.substr(0, seen.find("(qemu) "));
        }
        return true;
    }

    TempDir dir_;
    std::string console_;
    std::string wav_;
    std::string program_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int monitor_ = -1;
    int buttons_ = -1;
    int requests_ = -1;
    Clock::time_point started_;
};

// The desktop build's frame of a state, drawn by its frame_dump from the committed art.
std::vector<std::uint8_t> desktopFrame(const char* state) {
    TempDir out;
    const std::string command = std::string("cd " CHARGE_SOURCE_DIR " && " CHARGE_FRAME_DUMP " ") + out.path();
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    const std::string bytes = readText(out.path() + "/" + state + ".rgb565");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The card image a board's boots start from (emulated-handheld.sh make's card.img).
std::string madeCard(const std::string& board) {
    return std::string(CHARGE_EMULATOR) + (board == "gp2x" ? "/gp2x/card.img" : "/card.img");
}

// A file on the FAT file system of the card image CARD, read with mtools, as a player's computer
// reads the card: the GP2X board's card is partitioned (its first partition's start is in the
// partition table), the Versatile board's is a file system from its first byte. Nothing if the
// file is not there.
std::optional<std::string> fileOnTheCard(const std::string& card, const std::string& board, const std::string& path) {
    std::string image = card;
    if (board == "gp2x") {
        std::string table(512, '\0');
        std::ifstream in(card, std::ios::binary);
        if (!in.read(&table[0], 512) || static_cast<unsigned char>(table[510]) != 0x55 ||
            static_cast<unsigned char>(table[511]) != 0xaa) {
            return std::nullopt;
        }
        std::uint32_t start = 0;
        for (int i = 3; i >= 0; --i) {
            start = start << 8 | static_cast<unsigned char>(table[446 + 8 + i]);
        }
        image += "@@" + std::to_string(static_cast<std::uint64_t>(start) * 512);
    }
    TempDir out;
    const std::string copy = out.path() + "/file";
    const std::string command = "MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "' '::" + path + "' '" + copy + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    return readText(copy);
}

// A screen of the game at charge 0 is 320 x 240 in 16 bits and equals the desktop's frame, pixel
// for pixel, with the light as it shows.
void expectTheDesktopsFirstFrame(const Screen& s) {
    ASSERT_EQ(s.width, WIDTH);
    ASSERT_EQ(s.height, HEIGHT);
    const std::vector<std::uint8_t> desktop = desktopFrame(s.isGreen(LIGHT_X, LIGHT_Y) ? "charge-0-green" : "charge-0-red");
    ASSERT_EQ(desktop.size(), static_cast<std::size_t>(WIDTH) * HEIGHT * 2);
    // QEMU widens each 5- or 6-bit channel by shifting: the low bits stay clear on a 16-bit screen,
    // and shifting back gives the pixel the game wrote.
    int wide = 0, differ = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const std::uint8_t* p = s.at(x, y);
            wide += (p[0] & 7) != 0 || (p[1] & 3) != 0 || (p[2] & 7) != 0;
            const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 2;
            const int want = desktop[at] | desktop[at + 1] << 8;
            differ += ((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3)) != want;
        }
    }
    EXPECT_EQ(wide, 0) << "pixels with more than 16 bits of colour";
    EXPECT_EQ(differ, 0) << "pixels unlike the desktop's frame";
}

class FullSystem : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(CHARGE_EMULATOR).empty()) {
            GTEST_SKIP() << "no emulated handheld: it needs the handheld's release, whose toolchain's sources "
                            "are not at ../shared/open2x/";
        }
        if (std::system("command -v qemu-system-arm >/dev/null") != 0) {
            GTEST_SKIP() << "no qemu-system-arm (tools/setup.sh test installs it)";
        }
        // An emulator that has ended closes its sockets: a write to one then fails, not the test.
        signal(SIGPIPE, SIG_IGN);
    }

    // Boots; unless told not to, waits for the game's first frame. The handheld, and that frame.
    std::unique_ptr<EmulatedHandheld> boot(const Boot& how, bool waitForTheGame = true) {
        auto handheld = std::make_unique<EmulatedHandheld>(how);
        EXPECT_TRUE(handheld->ready()) << handheld->qemuLog();
        if (waitForTheGame) {
            first_ = handheld->waitForScreen([](const Screen& s) { return s.gameShown(); }, BOOT_LIMIT);
            firstFrameAfter_ = handheld->sinceStart();
            EXPECT_TRUE(first_.has_value()) << "no frame of the game; console:\n"
                                            << handheld->console() << "\nQEMU's log:\n" << handheld->qemuLog();
        }
        return handheld;
    }
    std::unique_ptr<EmulatedHandheld> boot(int intervalMs) {
        Boot how;
        how.intervalMs = intervalMs;
        return boot(how);
    }

    // The game has ended with STATUS, every process of it, and the menu has come back once, with no
    // game process left and the terminal shown that was shown before the game.
    std::optional<Ending> expectBackInTheMenu(EmulatedHandheld& handheld, int status) {
        const std::optional<Ending> ending = handheld.waitForEnd(EXIT_LIMIT);
        EXPECT_TRUE(ending.has_value()) << "the emulated handheld did not end; console:\n" << handheld.console();
        if (!ending) {
            return ending;
        }
        const std::string console = handheld.console();
        EXPECT_EQ(ending->gameStatuses, std::vector<int>{status}) << "how the one game the menu started ended:\n" << console;
        EXPECT_EQ(ending->menuStarts.size(), 2u) << "the menu's starts; console:\n" << console;
        if (ending->menuStarts.size() == 2) {
            const std::string& back = ending->menuStarts[1];
            EXPECT_NE(back.find("; 0 game processes running"), std::string::npos) << back;
            const std::string& before = ending->menuStarts[0];
            EXPECT_EQ(back.substr(0, back.find(';')), before.substr(0, before.find(';'))) << "the terminal shown";
        }
        return ending;
    }
    void expectEndsWithZero(EmulatedHandheld& handheld) { expectBackInTheMenu(handheld, 0); }

    // Started with the light red for a minute: the first frame is the desktop's, the menu does not
    // come back while the game plays, and START ends it with 0. How it ended, and what the console
    // said while it played.
    std::optional<Ending> expectPlaysInTheLaunchersPlace(EmulatedHandheld& handheld, std::string& playing) {
        EXPECT_TRUE(first_.has_value());
        if (!first_) {
            return std::nullopt;
        }
        expectTheDesktopsFirstFrame(*first_);
        std::this_thread::sleep_for(milliseconds(1000));
        EXPECT_TRUE(handheld.screen()->gameShown()) << handheld.console();
        playing = handheld.console();
        EXPECT_NE(playing.find("gp2xmenu: start 1;"), std::string::npos) << playing;
        EXPECT_EQ(playing.find("gp2xmenu: start 2;"), std::string::npos) << "the menu came back while the game plays:\n"
                                                                          << playing;
        EXPECT_TRUE(handheld.sendButtons(DEVICE_START));
        return expectBackInTheMenu(handheld, 0);
    }

    std::optional<Screen> first_;
    milliseconds firstFrameAfter_{0};
};

// The GP2X board with the handheld's own kernel, and for now a probe of its drivers as init
// (tools/handheld/guest/probe.c), which says each answer on the serial console.
class Gp2xBoard : public FullSystem {
protected:
    void SetUp() override {
        FullSystem::SetUp();
        if (!IsSkipped() && readText(std::string(CHARGE_EMULATOR) + "/gp2x/linux-version").empty()) {
            GTEST_SKIP() << "no GP2X board in " CHARGE_EMULATOR " (tools/test.sh makes it with the handheld's toolchain)";
        }
    }
    // Skips, saying why, when make made no KERNEL for MODEL (Open2x's for the F100 is the board's own).
    void skipWithoutKernel(const std::string& kernel, const std::string& model) {
        if (IsSkipped() || (kernel == "open2x" && model == "f100")) {
            return;
        }
        if (readText(std::string(CHARGE_EMULATOR) + "/gp2x/" + kernel + "-" + model + "/linux-version").empty()) {
            GTEST_SKIP() << "no " << kernel << " kernel for the " << model << " in " CHARGE_EMULATOR
                         << " (make it with --kernel " << kernel << " --model " << model << ")";
        }
    }
    // Waits for the console to say LINE to its end (the kernel's own messages may come before it on
    // its line); whether it did.
    static bool waitForLine(EmulatedHandheld& handheld, const std::string& line, milliseconds limit) {
        return eventually([&] { return std::regex_search(handheld.console(), std::regex(line + "\r?\n")); },
                          limit);
    }
    // Waits for the console to say LINE after its first FROM characters; where the line ends, or
    // nothing in time.
    static std::optional<std::size_t> waitForLineAfter(EmulatedHandheld& handheld, const std::string& line,
                                                       std::size_t from, milliseconds limit) {
        std::optional<std::size_t> end;
        eventually(
            [&] {
                const std::string text = handheld.console();
                std::smatch m;
                if (from <= text.size() && std::regex_search(text.cbegin() + static_cast<long>(from), text.cend(), m,
                                                             std::regex(line + "\r?\n"))) {
                    end = from + static_cast<std::size_t>(m.position(0) + m.length(0));
                }
                return end.has_value();
            },
            limit);
        return end;
    }
    // What the board said on QEMU's log of the LCD: switched off by its GPIO pins, and on again.
    static bool saysTheLcdSwitchedOff(EmulatedHandheld& handheld) {
        return handheld.qemuLog().find("gp2x: the LCD and its backlight are switched off") != std::string::npos;
    }
    static bool saysTheLcdSwitchedOn(EmulatedHandheld& handheld) {
        return handheld.qemuLog().find("gp2x: the LCD and its backlight are switched on") != std::string::npos;
    }
};

// The logical buttons the game's reader (GpioPad, src/gpio_pad.cpp) finds pressed in a button word,
// in the combined mode the game selects, no key held.
std::set<int> padPressed(std::uint32_t word) {
    GpioPad pad("/dev/null");
    pad.setMode(PAD_MODE_COMBINED);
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

TEST_F(Gp2xBoard, TheHandheldsOwnKernelBootsAndItsDriversAnswerAsTheGameMeetsThem) {
    Boot how;
    how.board = "gp2x";
    how.probe = true;
    auto handheld = boot(how, false);
    ASSERT_TRUE(handheld->ready()) << handheld->qemuLog();
    const std::string version = readText(std::string(CHARGE_EMULATOR) + "/gp2x/linux-version");
    ASSERT_TRUE(waitForLine(*handheld, "probe: buttons: idle 0xfff00000", BOOT_LIMIT)) << handheld->console();
    std::printf("report: the GP2X board's probe read the idle buttons %lld ms after qemu-system-arm started\n",
                static_cast<long long>(handheld->sinceStart().count()));
    const std::string booted = handheld->console();
    std::smatch kernel;
    ASSERT_TRUE(std::regex_search(booted, kernel, std::regex("probe: kernel: (Linux version ([^ ]+) [^\r\n]*)"))) << booted;
    EXPECT_EQ(kernel[2].str() + "\n", version);
    std::printf("report: the GP2X board booted %s\n", kernel[1].str().c_str());
    // What the board says of itself, read through the monitor as a program on the guest reads it
    // through /dev/mem: its own register says "QEMU", and the SDRAM controller and the PLLs hold what
    // the boot loader leaves (its table in board/mmsp2dtk/sdk2x_system.c; FCLK 199 MHz, UCLK 96 MHz,
    // ACLK 147 MHz, as generic.c computes them).
    const struct {
        const char* name;
        const char* command;
        const char* answer;
    } registers[] = {
        {"board register, 32 bits", "xp /1wx 0xc000ff00", "c000ff00: 0x554d4551"},
        {"board register, its halves", "xp /2hx 0xc000ff00", "c000ff00: 0x4551 0x554d"},
        {"MEMCFGX to MEMREFX", "xp /5hx 0xc0003800", "c0003800: 0x001a 0x7777 0x07f2 0x00ff 0x0100"},
        {"FPLLSETV to APLLVSET", "xp /6hx 0xc0000910", "c0000910: 0x0000 0x4904 0x0000 0x1f04 0x0000 0x2000"},
    };
    for (const auto& r : registers) {
        const std::optional<std::string> answer = handheld->monitor(r.command);
        ASSERT_TRUE(answer.has_value()) << r.name;
        EXPECT_NE(answer->find(r.answer), std::string::npos) << r.name << ": " << *answer;
    }
    // The screen as the game's library finds it: RGB565 at 320 x 240, true colour, no pixel clock.
    EXPECT_NE(booted.find("probe: screen: 320x240 16 bits, visual 2, line_length 640, smem_len 153600, pixclock 0"),
              std::string::npos) << booted;
    // What the probe drew is what the display controller's RGB layer shows.
    const std::optional<Screen> card = handheld->screen();
    ASSERT_TRUE(card.has_value());
    ASSERT_EQ(card->width, WIDTH);
    ASSERT_EQ(card->height, HEIGHT);
    int unlike = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const std::uint8_t* p = card->at(x, y);
            // Full red and blue in RGB565, widened by shifting.
            const bool red = p[0] == 0xf8 && p[1] == 0 && p[2] == 0, blue = p[0] == 0 && p[1] == 0 && p[2] == 0xf8;
            unlike += x < WIDTH / 2 ? !red : !blue;
        }
    }
    EXPECT_EQ(unlike, 0) << "pixels unlike the probe's test card (left half red, right half blue)";
    // Each button word from the second serial port reaches /dev/GPIO through the handheld's own
    // driver, with the F100's idle bits 20-31 set.
    for (const std::uint32_t word : {DEVICE_B, 0u, DEVICE_START}) {
        ASSERT_TRUE(handheld->sendButtons(word));
        char line[64];
        std::snprintf(line, sizeof line, "probe: buttons: 0x%08x", 0xfff00000u | word);
        EXPECT_TRUE(waitForLine(*handheld, line, milliseconds(10000))) << line << "\n" << handheld->console();
    }
    // START let go: the probe's ioctls on /dev/GPIO follow (OtherKernel checks them).
    ASSERT_TRUE(handheld->sendButtons(0));
    // The sound driver answers 16 bits whatever is asked, and its write and close complete.
    ASSERT_TRUE(waitForLine(*handheld, "probe: done", milliseconds(30000))) << handheld->console();
    const std::string all = handheld->console();
    EXPECT_NE(all.find("probe: sound: asked u8 mono 22050, answered format 0x10 (0)"), std::string::npos) << all;
    EXPECT_NE(all.find("probe: sound: wrote 8192 of 8192 bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("probe: sound: closed"), std::string::npos) << all;
    // It powers off through the watchdog, as the handheld's kernel resets.
    EXPECT_TRUE(handheld->waitForEnd(EXIT_LIMIT).has_value()) << handheld->console();
}

// A press of the handheld's buttons: a button word on the second serial port, or keys of QEMU's
// keyboard held; the word the probe then reads from /dev/GPIO, and the logical buttons the game's
// reader finds pressed in it.
struct Press {
    const char* name;
    std::uint32_t word; // the button word sent, unless keys are held
    const char* keys;   // sendkey's keys, held; empty: the word
    std::uint32_t read;
    std::set<int> pressed; // padPressed(read)
};

// The handheld's other machines and kernels: the F200 with Open2x's, and the F100 with the maker's
// own (tools/handheld/gp2x/kernel.sh --kernel --model), each with the button word its mmsp2-key.c
// makes and what its ioctl does.
struct KernelCase {
    const char* name;
    const char* kernel;
    const char* model;
    const char* release; // linux-version
    std::uint32_t idle;  // the word with nothing pressed
    std::vector<Press> presses; // in turn, each let go before the next; the last holds START
    bool ioctlSwitchesTheLcd;   // an ioctl with argument 0 on /dev/GPIO switches the LCD off
};

std::ostream& operator<<(std::ostream& os, const KernelCase& c) { return os << c.name; }

class OtherKernel : public Gp2xBoard, public ::testing::WithParamInterface<KernelCase> {
protected:
    void SetUp() override {
        Gp2xBoard::SetUp();
        skipWithoutKernel(GetParam().kernel, GetParam().model);
    }
};

// Whether the screen shows the probe's test card (left half red, right half blue, full red and blue
// in RGB565 widened by shifting), or is black.
bool showsTheTestCard(const Screen& s) {
    const std::uint8_t *red = s.at(10, HEIGHT / 2), *blue = s.at(WIDTH - 10, HEIGHT / 2);
    return s.width == WIDTH && s.height == HEIGHT && red[0] == 0xf8 && red[1] == 0 && red[2] == 0 && blue[0] == 0 &&
           blue[1] == 0 && blue[2] == 0xf8;
}
bool isBlack(const Screen& s) {
    return s.width == WIDTH && s.height == HEIGHT &&
           std::all_of(s.rgb.begin(), s.rgb.end(), [](std::uint8_t c) { return c == 0; });
}

// The screen and the sound answer as Open2x's F100 kernel does; the button word is the driver's:
// the F200's has bit 19 from the USB-detect pin raw, nothing above it, and turns the pad's contacts
// into one direction bit; the maker's leaves bit 19 set beside bits 20-31. Each word reads to the
// game as its press means, through the game's own reader: the F200's pad as the stick.
TEST_P(OtherKernel, BootsAndItsDriversAnswerAsItsSourcesSay) {
    const KernelCase& c = GetParam();
    Boot how;
    how.board = "gp2x";
    how.probe = true;
    how.kernel = c.kernel;
    how.model = c.model;
    auto handheld = boot(how, false);
    ASSERT_TRUE(handheld->ready()) << handheld->qemuLog();
    char idle[64];
    std::snprintf(idle, sizeof idle, "probe: buttons: idle 0x%08x", c.idle);
    ASSERT_TRUE(waitForLine(*handheld, idle, BOOT_LIMIT)) << idle << "\n" << handheld->console();
    std::printf("report: the %s kernel for the %s read the idle buttons %lld ms after qemu-system-arm started\n",
                c.kernel, c.model, static_cast<long long>(handheld->sinceStart().count()));
    const std::string booted = handheld->console();
    std::smatch kernel;
    ASSERT_TRUE(std::regex_search(booted, kernel, std::regex("probe: kernel: Linux version ([^ ]+) "))) << booted;
    EXPECT_EQ(kernel[1].str(), c.release);
    EXPECT_NE(handheld->qemuLog().find("gp2x: the machine: gp2x-" + std::string(c.model) + ","), std::string::npos)
        << "not the " << c.model << "'s machine:\n" << handheld->qemuLog();
    EXPECT_NE(booted.find("probe: screen: 320x240 16 bits, visual 2, line_length 640, smem_len 153600, pixclock 0"),
              std::string::npos) << booted;
    const std::optional<Screen> card = handheld->screen();
    ASSERT_TRUE(card.has_value());
    EXPECT_TRUE(showsTheTestCard(*card)) << "not the probe's test card (left half red, right half blue)";
    EXPECT_FALSE(saysTheLcdSwitchedOff(*handheld)) << "booted, before any ioctl:\n" << handheld->qemuLog();
    // Idle, the driver's own bits above the buttons' change nothing the game reads.
    EXPECT_EQ(padPressed(c.idle), std::set<int>{}) << "the idle word 0x" << std::hex << c.idle;
    std::size_t at = handheld->console().size();
    char line[64];
    for (const Press& press : c.presses) {
        ASSERT_TRUE(*press.keys ? handheld->sendKey(press.keys, milliseconds(1000)) : handheld->sendButtons(press.word))
            << press.name;
        std::snprintf(line, sizeof line, "probe: buttons: 0x%08x", press.read);
        const std::optional<std::size_t> read = waitForLineAfter(*handheld, line, at, milliseconds(10000));
        EXPECT_TRUE(read.has_value()) << press.name << ": " << line << "\n" << handheld->console().substr(at);
        EXPECT_EQ(padPressed(press.read), press.pressed) << press.name << ": the game's reader on 0x" << std::hex
                                                         << press.read;
        if (!read || &press == &c.presses.back()) {
            break;
        }
        at = *read;
        // Let go, and the word is idle again.
        if (!*press.keys) {
            ASSERT_TRUE(handheld->sendButtons(0));
        }
        std::snprintf(line, sizeof line, "probe: buttons: 0x%08x", c.idle);
        const std::optional<std::size_t> back = waitForLineAfter(*handheld, line, at, milliseconds(10000));
        ASSERT_TRUE(back.has_value()) << press.name << " let go: " << line << "\n" << handheld->console().substr(at);
        at = *back;
    }
    // An ioctl with argument 0: the maker's driver switches the LCD's power and backlight off (GPIO
    // H1, H2), which the board says and shows black; Open2x's takes its own requests and leaves them.
    ASSERT_TRUE(waitForLine(*handheld, "probe: buttons: ioctl with argument 0 answered -?[0-9]+", milliseconds(10000)))
        << handheld->console();
    EXPECT_EQ(saysTheLcdSwitchedOff(*handheld), c.ioctlSwitchesTheLcd) << handheld->qemuLog();
    const std::optional<Screen> dark = handheld->screen();
    ASSERT_TRUE(dark.has_value());
    EXPECT_TRUE(c.ioctlSwitchesTheLcd ? isBlack(*dark) : showsTheTestCard(*dark))
        << (c.ioctlSwitchesTheLcd ? "the screen is not black with the backlight off" : "the test card is gone");
    ASSERT_TRUE(handheld->sendButtons(0));
    ASSERT_TRUE(waitForLine(*handheld, "probe: buttons: ioctl with argument 1 answered -?[0-9]+", milliseconds(25000)))
        << handheld->console();
    EXPECT_EQ(saysTheLcdSwitchedOn(*handheld), c.ioctlSwitchesTheLcd) << handheld->qemuLog();
    EXPECT_TRUE(handheld->waitForScreen(showsTheTestCard, milliseconds(2000)))
        << "the test card does not show again with the LCD on";
    ASSERT_TRUE(waitForLine(*handheld, "probe: done", milliseconds(30000))) << handheld->console();
    const std::string all = handheld->console();
    EXPECT_NE(all.find("probe: sound: asked u8 mono 22050, answered format 0x10 (0)"), std::string::npos) << all;
    EXPECT_NE(all.find("probe: sound: wrote 8192 of 8192 bytes"), std::string::npos) << all;
    EXPECT_TRUE(handheld->waitForEnd(EXIT_LIMIT).has_value()) << handheld->console();
}

constexpr std::uint32_t F200_IDLE = 0x00080000u, MAKER_IDLE = 0xfff80000u;

INSTANTIATE_TEST_SUITE_P(
    Gp2xKernels, OtherKernel,
    ::testing::Values(
        // The F200's pad: a diagonal is its two contacts, which the KeyTable gives as the one
        // diagonal bit; each diagonal counts towards the cardinal clockwise of it (up-left: up, not
        // left); up with down cancel.
        KernelCase{"open2x_f200", "open2x", "f200", "2.4.26-open2x", F200_IDLE,
                   {Press{"b", BUTTON_B, "", F200_IDLE | BUTTON_B, {PAD_B}},
                    Press{"up_and_left_keys", 0, "up-left", F200_IDLE | BUTTON_STICK_UP_LEFT, {PAD_UP, PAD_UP_LEFT}},
                    Press{"up_left_word", BUTTON_STICK_UP_LEFT, "", F200_IDLE | BUTTON_STICK_UP_LEFT,
                          {PAD_UP, PAD_UP_LEFT}},
                    Press{"up_and_left_word", BUTTON_STICK_UP | BUTTON_STICK_LEFT, "",
                          F200_IDLE | BUTTON_STICK_UP_LEFT, {PAD_UP, PAD_UP_LEFT}},
                    Press{"right_key", 0, "right", F200_IDLE | BUTTON_STICK_RIGHT, {PAD_RIGHT}},
                    Press{"up_and_down_word_cancel_beside_b", BUTTON_STICK_UP | BUTTON_STICK_DOWN | BUTTON_B, "",
                          F200_IDLE | BUTTON_B, {PAD_B}},
                    Press{"start", BUTTON_START, "", F200_IDLE | BUTTON_START, {PAD_START}}},
                   false},
        // The F100's stick: a contact a direction, up and left together two bits.
        KernelCase{"maker_f100", "maker", "f100", "2.4.25", MAKER_IDLE,
                   {Press{"b", BUTTON_B, "", MAKER_IDLE | BUTTON_B, {PAD_B}},
                    Press{"up_and_left_keys", 0, "up-left", MAKER_IDLE | BUTTON_STICK_UP | BUTTON_STICK_LEFT,
                          {PAD_UP, PAD_LEFT}},
                    Press{"up_left_word", BUTTON_STICK_UP_LEFT, "", MAKER_IDLE | BUTTON_STICK_UP_LEFT,
                          {PAD_UP, PAD_UP_LEFT}},
                    Press{"start", BUTTON_START, "", MAKER_IDLE | BUTTON_START, {PAD_START}}},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// A machine the release plays on: the Versatile stand-in, or the GP2X board as one of the
// handheld's models with one of its kernels, under one naming of its devices.
struct Machine {
    const char* board;
    const char* model;
    const char* kernel;
    const char* names;
    const char* release; // its kernel's, as linux-version has it
};

const Machine VERSATILE{"versatile", "", "", "", ""};
const Machine F100_OPEN2X{"gp2x", "f100", "open2x", "devfsd", "2.4.26-open2x"};
const Machine F100_OPEN2X_DEVFS{"gp2x", "f100", "open2x", "devfs", "2.4.26-open2x"};
// The F200 and the maker's kernel boot the firmware's start-up the board has, Open2x's, whose
// S10devices runs devfsd: its names.
const Machine F200_OPEN2X{"gp2x", "f200", "open2x", "devfsd", "2.4.26-open2x"};
const Machine F100_MAKER{"gp2x", "f100", "maker", "devfsd", "2.4.25"};

bool isGp2x(const Machine& m) { return std::string(m.board) == "gp2x"; }

Boot bootOn(const Machine& m, int intervalMs = 1000) {
    Boot how;
    how.board = m.board;
    if (isGp2x(m)) {
        how.names = m.names;
        how.kernel = m.kernel;
        how.model = m.model;
    }
    how.intervalMs = intervalMs;
    return how;
}

// The boards the release plays on: the Versatile stand-in, and each machine of the GP2X board.
struct BoardCase {
    const char* name;
    Machine machine;
};

std::ostream& operator<<(std::ostream& os, const BoardCase& c) { return os << c.name; }

// A test on the board its case names, skipped as that board's tests are when it is missing.
template <class Case>
class OnTheCasesBoard : public Gp2xBoard, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        const Machine& m = this->GetParam().machine;
        if (isGp2x(m)) {
            Gp2xBoard::SetUp();
            this->skipWithoutKernel(m.kernel, m.model);
        } else {
            FullSystem::SetUp();
        }
    }
};

class OnEachBoard : public OnTheCasesBoard<BoardCase> {
protected:
    Boot on(int intervalMs = 1000) const { return bootOn(GetParam().machine, intervalMs); }
};

// Started the handheld's way: stdin on the serial console, no controlling terminal.
TEST_P(OnEachBoard, PlaysInTheLaunchersPlaceAndGoesBackToTheMenuOnce) {
    auto handheld = boot(on(60000)); // the light stays red
    std::string playing;
    const std::optional<Ending> ending = expectPlaysInTheLaunchersPlace(*handheld, playing);
    std::smatch kernel;
    EXPECT_TRUE(std::regex_search(playing, kernel, std::regex("gp2xmenu: the kernel: (Linux version [^\r\n]*)")))
        << playing;
    std::printf("report: %s booted %s\n", GetParam().name, kernel.empty() ? "no kernel it named" : kernel[1].str().c_str());
    if (isGp2x(GetParam().machine)) {
        // boot says, a line each, the machine, the kernel by the version line its console says first,
        // and the naming.
        const Machine& m = GetParam().machine;
        const std::string said = handheld->qemuLog();
        std::smatch banner, reported;
        ASSERT_TRUE(std::regex_search(playing, banner, std::regex("Linux version [^\r\n]*"))) << playing;
        ASSERT_TRUE(std::regex_search(said, reported, std::regex("gp2x: the kernel: ([^\r\n]*)"))) << said;
        EXPECT_EQ(reported[1].str(), banner[0].str()) << "the kernel boot named and the one that booted";
        EXPECT_NE(said.find("gp2x: the machine: gp2x-" + std::string(m.model) + ","), std::string::npos) << said;
        EXPECT_NE(said.find(std::string("gp2x: the naming: ") +
                            (std::string(m.names) == "devfsd" ? "devfsd's" : "devfs's alone")),
                  std::string::npos)
            << said;
        static const std::regex line("gp2x: the (machine|kernel|naming): [^\r\n]*");
        for (auto l = std::sregex_iterator(said.begin(), said.end(), line); l != std::sregex_iterator(); ++l) {
            std::printf("report: %s: %s\n", GetParam().name, (*l)[0].str().c_str());
        }
    }
    std::printf("report: %s showed the first frame %lld ms after qemu-system-arm started\n", GetParam().name,
                static_cast<long long>(firstFrameAfter_.count()));
    ASSERT_TRUE(ending && ending->peakKb) << handheld->console();
    EXPECT_LE(*ending->peakKb, PEAK_LIMIT_KB);
    std::printf("report: the game's peak resident size on %s: %ld kB (at most %ld)\n", GetParam().name,
                *ending->peakKb, PEAK_LIMIT_KB);
}

TEST_P(OnEachBoard, WithoutVirtualTerminalsSaysSoInOneLineAndGoesBackToTheMenu) {
    Boot how = on();
    how.terminals = false;
    auto handheld = boot(how, false);
    const std::optional<Ending> ending = expectBackInTheMenu(*handheld, 1);
    std::printf("report: with no virtual terminal %s was back in its menu and off %lld ms after "
                "qemu-system-arm started\n",
                GetParam().name, static_cast<long long>(handheld->sinceStart().count()));
    const std::string console = handheld->console();
    const std::size_t said = console.find("charge: ");
    ASSERT_NE(said, std::string::npos) << console;
    EXPECT_EQ(console.find("charge: ", said + 1), std::string::npos) << "more than one line:\n" << console;
    const std::string line = console.substr(said, console.find('\n', said) - said);
    EXPECT_NE(line.find("no virtual terminal"), std::string::npos) << line;
    EXPECT_NE(line.find("/dev/tty0"), std::string::npos) << "what it needs: " << line;
}

TEST_P(OnEachBoard, SigtermToTheLaunchersGameEndsItCleanlyWith143) {
    auto handheld = boot(on(60000));
    ASSERT_TRUE(first_.has_value());
    ASSERT_TRUE(handheld->request("term"));
    expectBackInTheMenu(*handheld, 128 + SIGTERM);
    const std::string console = handheld->console();
    EXPECT_NE(console.find("gp2xmenu: sent SIGTERM to charge"), std::string::npos) << console;
    EXPECT_EQ(console.find("charge: "), std::string::npos) << "the game said something:\n" << console;
    EXPECT_EQ(console.find("Shutting down"), std::string::npos) << "the library's own handler ran:\n" << console;
}

TEST_P(OnEachBoard, LightChangesAtTheInterval) {
    constexpr int interval = 1000;
    auto handheld = boot(on(interval));
    ASSERT_TRUE(first_.has_value());
    std::vector<double> changes;
    char light = first_->hue(LIGHT_X, LIGHT_Y);
    const auto end = Clock::now() + milliseconds(interval * 8);
    while (changes.size() < 6 && Clock::now() < end) {
        const std::optional<Screen> s = handheld->screen();
        ASSERT_TRUE(s.has_value());
        const char now = s->hue(LIGHT_X, LIGHT_Y);
        if (now != '?' && now != light) {
            changes.push_back(std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
            light = now;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_GE(changes.size(), 5u) << "the light changed " << changes.size() << " times in " << interval * 8 << " ms";
    // Each change is seen within a poll or two of happening.
    for (std::size_t i = 1; i < changes.size(); ++i) {
        EXPECT_NEAR(changes[i] - changes[i - 1], interval, 100) << "between changes " << i << " and " << i + 1;
    }
    EXPECT_NEAR((changes.back() - changes.front()) / (changes.size() - 1), interval, 30) << "mean period";
    ASSERT_TRUE(handheld->sendButtons(DEVICE_START));
    expectEndsWithZero(*handheld);
}

// Waits for the light to turn from red to green.
bool waitForGreen(EmulatedHandheld& handheld, milliseconds limit) {
    return handheld.waitForScreen([](const Screen& s) { return s.isRed(LIGHT_X, LIGHT_Y); }, limit) &&
           handheld.waitForScreen([](const Screen& s) { return s.isGreen(LIGHT_X, LIGHT_Y); }, limit);
}

TEST_P(OnEachBoard, BFromTheDeviceClimbsInGreenAndIsEmptiedInRed) {
    constexpr int interval = 4000;
    auto handheld = boot(on(interval));
    ASSERT_TRUE(first_.has_value());
    EXPECT_TRUE(first_->isRed(SECOND_LAMP_X, SECOND_LAMP_Y)) << "the charge starts at 0";
    ASSERT_TRUE(waitForGreen(*handheld, milliseconds(3 * interval)));
    ASSERT_TRUE(handheld->sendButtons(DEVICE_B));
    EXPECT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isGreen(SECOND_LAMP_X, SECOND_LAMP_Y); },
                                        milliseconds(interval)))
        << "B from the device does not charge";
    // Still held when the light turns red: the charge is gone.
    EXPECT_TRUE(handheld->waitForScreen(
        [](const Screen& s) { return s.isRed(LIGHT_X, LIGHT_Y) && s.isRed(SECOND_LAMP_X, SECOND_LAMP_Y); },
        milliseconds(2 * interval)))
        << "holding B into red does not empty the charge";
    ASSERT_TRUE(handheld->sendButtons(0));
    ASSERT_TRUE(handheld->sendButtons(DEVICE_START));
    expectEndsWithZero(*handheld);
    // The maker's driver switches the LCD off for any ioctl on /dev/GPIO with argument 0: the game
    // asks it nothing.
    EXPECT_FALSE(Gp2xBoard::saysTheLcdSwitchedOff(*handheld)) << handheld->qemuLog();
}

INSTANTIATE_TEST_SUITE_P(Board, OnEachBoard,
                         ::testing::Values(BoardCase{"versatile", VERSATILE},
                                           BoardCase{"gp2x_with_devfsd_names", F100_OPEN2X},
                                           BoardCase{"gp2x_with_devfs_names_alone", F100_OPEN2X_DEVFS},
                                           BoardCase{"gp2x_f200_with_devfsd_names", F200_OPEN2X},
                                           BoardCase{"gp2x_maker_kernel_with_devfsd_names", F100_MAKER}),
                         [](const auto& info) { return std::string(info.param.name); });

// What charge-measure.gpe writes, key by key in the file's order, and the form each value takes: on
// the GP2X board what the handheld's kernel, driver and firmware say, on the Versatile stand-in
// whatever its /dev/mem gives (it has no MMSP2 registers).
struct MeasuredKey {
    const char* key;
    const char* gp2x;      // the value, as a regular expression; nullptr: the machine's own (measuredOn)
    const char* versatile;
};

const char NUMBER[] = "[0-9]+\\.[0-9]+";
const char REGISTER[] = "0x[0-9A-F]{4}";
const char REGISTER_OR_UNREADABLE[] = "0x[0-9A-F]{4}|unreadable";

const MeasuredKey MEASURED_KEYS[] = {
    {"frames_per_second", NUMBER, NUMBER},
    {"screen_copy_ms", NUMBER, NUMBER},
    {"memory_blit_ms", NUMBER, NUMBER},
    {"memtimex0", REGISTER, REGISTER_OR_UNREADABLE},
    {"memtimex1", REGISTER, REGISTER_OR_UNREADABLE},
    {"memcfgx", REGISTER, REGISTER_OR_UNREADABLE},
    {"fclk_hz", "[1-9][0-9]*", "[0-9]+|unreadable"},
    {"kernel", nullptr, "6\\.1\\.[0-9]+; Linux version 6\\.1\\.[0-9]+ \\(.*"},
    // The model by its idle word, read once from its driver; the stand-in's FIFO has no word to give.
    {"model", nullptr, "unknown"},
    // The Open2x firmware's version file, which the GP2X board's root holds.
    {"firmware", "/etc/open2x: 0\\.2", "unknown"},
    {"emulated", "yes|no", "yes|no|unreadable"},
};

// What a GP2X machine's measurement says of it, as a regular expression: its kernel's release and
// version line, its model.
std::string measuredOn(const Machine& m, const std::string& key) {
    if (key == "model") {
        std::string model = m.model;
        std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return std::toupper(c); });
        return model;
    }
    const std::string release = std::regex_replace(std::string(m.release), std::regex("\\."), "\\.");
    return release + "; Linux version " + release + " \\(.*";
}

// The GP2X board says it is emulated: its register at 0xC000FF00 reads "QEMU" (0x554D4551), so
// that no figure reader takes its file for a handheld's. NOT YET ON THE BOARD: the register is
// being added in tools/handheld/gp2x/board/; until it lands the check below fails, the file saying
// "emulated = no". Set this false to leave the check out meanwhile, true again once the board has it.
constexpr bool GP2X_BOARD_MARKS_ITSELF = true;

// What the menu said of charge-measured.txt on the serial console, key and value a line.
std::vector<std::pair<std::string, std::string>> measuredLines(const std::string& console) {
    std::vector<std::pair<std::string, std::string>> lines;
    static const std::regex said("gp2xmenu: charge-measured\\.txt: ([a-z0-9_]+) = ([^\r\n]*)");
    for (auto m = std::sregex_iterator(console.begin(), console.end(), said); m != std::sregex_iterator(); ++m) {
        lines.emplace_back((*m)[1], (*m)[2]);
    }
    return lines;
}

// The card a boot kept (Boot::keptCard) holds the charge-measured.txt whose lines the menu said,
// line for line, where the card the boot started from holds none: the guest wrote it there.
void expectTheKeptCardHoldsWhatTheMenuSaid(const Boot& how, const std::vector<std::pair<std::string, std::string>>& said) {
    const char* path = "/charge/charge-measured.txt";
    EXPECT_FALSE(fileOnTheCard(madeCard(how.board), how.board, path).has_value())
        << madeCard(how.board) << " holds " << path << " before any boot";
    const std::optional<std::string> kept = fileOnTheCard(how.keptCard, how.board, path);
    ASSERT_TRUE(kept.has_value()) << "no " << path << " on the kept card " << how.keptCard;
    std::string lines;
    for (const auto& [key, value] : said) {
        lines += key + " = " + value + "\n";
    }
    EXPECT_EQ(*kept, lines) << "the kept card's " << path << " against what the menu said";
}

// charge-measure.gpe from the menu, as an owner starts it: the game's frame shows on the screen
// while it measures, it writes charge-measured.txt beside itself with every key, ends with 0 and
// the menu comes back once. The menu says the file on the serial console once it is back, and the
// card, kept (--keep-card), holds it: written through the board's SD slot, as the owner's card would.
TEST_P(OnEachBoard, TheMeasurementWritesEveryKeyAndGoesBackToTheMenu) {
    // Its own 30 seconds, the boot and the emulator's pace on a loaded machine.
    constexpr milliseconds MEASURED(150000);
    TempDir kept;
    Boot how = on();
    how.launcher = "charge-measure.gpe";
    how.keptCard = kept.path() + "/card.img";
    auto handheld = boot(how, false);
    ASSERT_TRUE(handheld->ready()) << handheld->qemuLog();
    // Its frame is the model's: a charge of 700, four lamps lit and the fifth not, the light red.
    const auto measuring = [](const Screen& s) {
        return s.isGreen(LAMPS[3].x, LAMPS[3].y) && s.isRed(LAMPS[4].x, LAMPS[4].y) && s.isRed(LIGHT_X, LIGHT_Y);
    };
    EXPECT_TRUE(handheld->waitForScreen(measuring, BOOT_LIMIT)) << "no frame of the game at 700; console:\n"
                                                                 << handheld->console();
    ASSERT_TRUE(Gp2xBoard::waitForLine(*handheld, "gp2xmenu: start 2;[^\r\n]*", MEASURED)) << handheld->console();
    std::printf("report: on %s charge-measure was back in the menu %lld ms after qemu-system-arm started\n",
                GetParam().name, static_cast<long long>(handheld->sinceStart().count()));
    expectEndsWithZero(*handheld);
    const std::string console = handheld->console();
    const std::vector<std::pair<std::string, std::string>> lines = measuredLines(console);
    const bool gp2x = isGp2x(GetParam().machine);
    const std::size_t keys = sizeof MEASURED_KEYS / sizeof MEASURED_KEYS[0];
    ASSERT_EQ(lines.size(), keys) << "the file's lines, as the menu said them:\n" << console;
    std::string file;
    for (std::size_t i = 0; i < keys; ++i) {
        const MeasuredKey& k = MEASURED_KEYS[i];
        EXPECT_EQ(lines[i].first, k.key) << "line " << i + 1;
        const std::string value = !gp2x ? k.versatile : k.gp2x ? k.gp2x : measuredOn(GetParam().machine, k.key);
        EXPECT_TRUE(std::regex_match(lines[i].second, std::regex(value))) << k.key << " = " << lines[i].second;
        file += (i ? ", " : "") + lines[i].first + " = " + lines[i].second;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GT(std::atof(lines[i].second.c_str()), 0) << lines[i].first;
    }
    if (gp2x && GP2X_BOARD_MARKS_ITSELF) {
        EXPECT_EQ(lines.back().second, "yes") << "the GP2X board does not say it is emulated (0x554D4551 at "
                                                 "0xC000FF00): its file would pass for a handheld's";
    }
    std::printf("report: on %s charge-measure wrote %s\n", GetParam().name, file.substr(0, file.find(", kernel")).c_str());
    // Where each kernel's SD driver put the card: the maker's mounts it at /mnt itself.
    std::smatch card;
    if (gp2x) {
        EXPECT_TRUE(std::regex_search(console, card, std::regex("gp2xmenu: the card: ([^\r\n]*)"))) << console;
        std::printf("report: on %s the kernel's SD driver mounted the card: %s\n", GetParam().name,
                    card.empty() ? "nowhere" : card[1].str().c_str());
    }
    expectTheKeptCardHoldsWhatTheMenuSaid(how, lines);
}

// How the menu hands the launcher its stdin on the Versatile board (tools/handheld/emulated-handheld.sh's
// --launch), other than the handheld's own way, which each board plays above.
struct LaunchCase {
    const char* name;
    const char* launch;
};

std::ostream& operator<<(std::ostream& os, const LaunchCase& c) { return os << c.name; }

class FullSystemLaunch : public FullSystem, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(FullSystemLaunch, PlaysInTheLaunchersPlaceAndGoesBackToTheMenuOnce) {
    Boot how;
    how.intervalMs = 60000; // the light stays red
    how.launch = GetParam().launch;
    auto handheld = boot(how);
    std::string playing;
    expectPlaysInTheLaunchersPlace(*handheld, playing);
}

INSTANTIATE_TEST_SUITE_P(
    Stdin, FullSystemLaunch,
    ::testing::Values(LaunchCase{"dev_null", "null"}, LaunchCase{"console_on_a_virtual_terminal", "vt"},
                      LaunchCase{"tty1_as_controlling_terminal", "tty1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Typed to a shell with job control on a pseudo-terminal, as over the handheld's telnet, the game is
// a process-group leader: a child plays, and the process the shell waits for ends as it did.
struct ShellCase {
    const char* name;
    const char* request; // to the menu's watcher; empty: START from the device
    int status;
};

std::ostream& operator<<(std::ostream& os, const ShellCase& c) { return os << c.name; }

class FullSystemShell : public FullSystem, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(FullSystemShell, TheShellSeesHowTheGameEnded) {
    const ShellCase& c = GetParam();
    Boot how;
    how.intervalMs = 60000;
    how.launch = "pty";
    auto handheld = boot(how);
    ASSERT_TRUE(first_.has_value());
    expectTheDesktopsFirstFrame(*first_);
    ASSERT_TRUE(*c.request ? handheld->request(c.request) : handheld->sendButtons(DEVICE_START));
    const std::optional<Ending> ending = handheld->waitForEnd(EXIT_LIMIT);
    ASSERT_TRUE(ending.has_value()) << "the emulated handheld did not end; console:\n" << handheld->console();
    const std::string console = handheld->console();
    EXPECT_NE(console.find("shell: ./charge ended with status " + std::to_string(c.status) + "\r"), std::string::npos)
        << console;
    EXPECT_EQ(ending->gameStatuses, std::vector<int>{c.status}) << "the process the shell started:\n" << console;
    EXPECT_NE(console.find("gp2xmenu: the shell ended; 0 game processes running"), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(Pty, FullSystemShell,
                         ::testing::Values(ShellCase{"start_from_the_device", "", 0},
                                           ShellCase{"ctrl_c_typed_to_the_shell", "intr", 128 + SIGINT},
                                           ShellCase{"sigterm_to_the_process_it_started", "term", 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sound as the game's own file has it (data/sounds/NAME.wav), measured as a recording is.
struct FileSound {
    std::string name;
    double ms = 0;
    int hz = 0;
};

FileSound fileSound(const std::string& name) {
    FileSound file{name};
    const std::optional<Recording> r = readWav(CHARGE_SOURCE_DIR "/data/sounds/" + name + ".wav");
    const std::vector<Sound> sounds = r ? soundsIn(*r) : std::vector<Sound>{};
    if (sounds.size() == 1) {
        file.ms = audibleMs(samplesOf(*r, sounds[0]), r->rate);
        file.hz = dominantHz(samplesOf(*r, sounds[0]), r->rate);
    }
    return file;
}

// Whether a recorded sound is the file's, heard as the file is: its length and its dominant
// frequency each within 2 % of the file's. A sound mixed at one rate and played at another is off
// in both: the library's own default rate, 45454, on the GP2X's codec by 3 %.
bool soundsLike(const Recording& r, const Sound& s, const FileSound& file, std::string& measured) {
    const std::vector<int> samples = samplesOf(r, s);
    const double ms = audibleMs(samples, r.rate);
    const int hz = dominantHz(samples, r.rate);
    char text[160];
    std::snprintf(text, sizeof text, "%d ms: %.1f ms at %d Hz (%s.wav: %.1f ms at %d Hz); ", s.startMs, ms, hz,
                  file.name.c_str(), file.ms, file.hz);
    measured += text;
    return file.ms > 0 && std::abs(ms - file.ms) <= 0.02 * file.ms && std::abs(hz - file.hz) <= 0.02 * file.hz;
}

// The light's change sound, heard at each change one interval apart, each as its file sounds.
TEST_P(OnEachBoard, TheChangeSoundPlaysAtEveryLightChangeOneIntervalApart) {
    constexpr int interval = 1000;
    const FileSound change = fileSound("change");
    ASSERT_GT(change.ms, 0) << "change.wav holds no one sound";
    std::optional<Recording> recording;
    {
        auto handheld = boot(on(interval));
        ASSERT_TRUE(first_.has_value());
        // Quit between changes: a quit cuts the sound that plays short.
        std::this_thread::sleep_for(milliseconds(6 * interval + interval / 2));
        ASSERT_TRUE(handheld->sendButtons(DEVICE_START));
        expectEndsWithZero(*handheld);
        recording = readWav(handheld->wavPath());
    }
    ASSERT_TRUE(recording.has_value()) << "no sound captured";
    const std::vector<Sound> sounds = soundsIn(*recording);
    std::string measured;
    int unlike = 0;
    for (const Sound& sound : sounds) {
        unlike += !soundsLike(*recording, sound, change, measured);
    }
    EXPECT_EQ(unlike, 0) << "sounds unlike the change sound: " << measured;
    ASSERT_GE(sounds.size(), 5u) << "sounds: " << measured;
    for (std::size_t i = 1; i < sounds.size(); ++i) {
        EXPECT_NEAR(sounds[i].startMs - sounds[i - 1].startMs, interval, 50) << "ticks " << i << " and " << i + 1
                                                                              << "; sounds: " << measured;
    }
    std::printf("report: %s played the change sound %zu times, one interval apart; the first %s\n", GetParam().name,
                sounds.size(), measured.substr(0, measured.find(';')).c_str());
}

// The fanfare as the sound driver plays it: the board, what an allegro.cfg beside the game asks of
// the library (empty: no file), and on the GP2X board the rate its codec then plays at.
struct FanfareCase {
    const char* name;
    Machine machine;
    const char* allegroCfg;
    int codecRate;
};

std::ostream& operator<<(std::ostream& os, const FanfareCase& c) { return os << c.name; }

class Fanfare : public OnTheCasesBoard<FanfareCase> {};

// The fanfare once per climb to the seventh lamp, again after the charge is emptied and climbs
// again, and the ticks of the light beside it; each sound as its file sounds. Told apart by length:
// the tick about 50 ms, the fanfare a second. The interval lets a climb and its fanfare end within
// one green light, so that no tick falls inside the fanfare. START then ends the game, its sound
// device closed, within a bound.
TEST_P(Fanfare, PlaysOncePerClimbAndAgainAfterTheChargeIsEmptied) {
    // The Versatile board climbs in 4.6 to 5.3 s alone on the machine, the GP2X board's in 1.5 to
    // 3: a green light long enough for either with the fanfare's time left, on a loaded machine too.
    const int interval = isGp2x(GetParam().machine) ? 8000 : 12000;
    constexpr milliseconds FANFARE(1500);
    // From START to the menu's next start: 120 to 250 ms measured on either board, alone on the
    // machine; a close that waits on the sound driver for good passes any bound.
    constexpr milliseconds CLOSED(5000);
    const FileSound change = fileSound("change"), fanfare = fileSound("fanfare");
    ASSERT_GT(change.ms, 0);
    ASSERT_GT(fanfare.ms, 0);
    Boot how = bootOn(GetParam().machine, interval);
    how.allegroCfg = GetParam().allegroCfg;
    std::optional<Recording> recording;
    milliseconds closing{0};
    std::string stream;
    {
        auto handheld = boot(how);
        ASSERT_TRUE(first_.has_value());
        for (int climb = 1; climb <= 2; ++climb) {
            ASSERT_TRUE(waitForGreen(*handheld, milliseconds(3 * interval)));
            const auto pressed = Clock::now();
            ASSERT_TRUE(handheld->sendButtons(DEVICE_B));
            ASSERT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isGreen(TOP_LAMP_X, TOP_LAMP_Y); },
                                                milliseconds(interval) - FANFARE))
                << "climb " << climb << " does not reach " << FANFARE_CHARGE
                << " with the fanfare's time left in one green light";
            std::printf("report: on %s climb %d to %d took %lld ms\n", GetParam().name, climb, static_cast<int>(FANFARE_CHARGE),
                        static_cast<long long>(std::chrono::duration_cast<milliseconds>(Clock::now() - pressed).count()));
            ASSERT_TRUE(handheld->sendButtons(0));
            if (climb == 1) {
                // B in red empties the charge.
                ASSERT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isRed(LIGHT_X, LIGHT_Y); },
                                                    milliseconds(2 * interval)));
                ASSERT_TRUE(handheld->sendButtons(DEVICE_B));
                EXPECT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isRed(SECOND_LAMP_X, SECOND_LAMP_Y); },
                                                    milliseconds(interval / 2)))
                    << "B in red does not empty the charge";
                ASSERT_TRUE(handheld->sendButtons(0));
            }
        }
        // Past the next change, whose tick plays out.
        ASSERT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isRed(LIGHT_X, LIGHT_Y); }, milliseconds(2 * interval)));
        std::this_thread::sleep_for(milliseconds(500));
        const auto quit = Clock::now();
        ASSERT_TRUE(handheld->sendButtons(DEVICE_START));
        EXPECT_TRUE(Gp2xBoard::waitForLine(*handheld, "gp2xmenu: start 2;[^\r\n]*", CLOSED))
            << "START did not end the game and bring the menu back within " << CLOSED.count() << " ms";
        closing = std::chrono::duration_cast<milliseconds>(Clock::now() - quit);
        expectEndsWithZero(*handheld);
        recording = readWav(handheld->wavPath());
        std::smatch said;
        const std::string log = handheld->qemuLog();
        if (std::regex_search(log, said, std::regex("gp2x: (the codec plays [^\r\n]*)"))) {
            stream = said[1];
        }
    }
    if (GetParam().codecRate) {
        EXPECT_NE(stream.find(" at " + std::to_string(GetParam().codecRate) + " Hz,"), std::string::npos)
            << "the GP2X board's stream: " << stream;
        std::printf("report: on %s %s\n", GetParam().name, stream.c_str());
    }
    ASSERT_TRUE(recording.has_value()) << "no sound captured";
    int ticks = 0, fanfares = 0;
    std::string measured, fanfareMeasured;
    const std::vector<Sound> sounds = soundsIn(*recording);
    for (const Sound& sound : sounds) {
        const bool isFanfare = sound.lengthMs >= 500;
        (isFanfare ? fanfares : ticks) += soundsLike(*recording, sound, isFanfare ? fanfare : change,
                                                     isFanfare ? fanfareMeasured : measured);
    }
    EXPECT_EQ(fanfares, 2) << "the fanfares: " << fanfareMeasured << "\nthe ticks: " << measured;
    EXPECT_GE(ticks, 4) << "the ticks: " << measured;
    EXPECT_EQ(ticks + fanfares, static_cast<int>(sounds.size()))
        << "sounds like neither file; the fanfares: " << fanfareMeasured << "\nthe ticks: " << measured;
    std::printf("report: on %s the fanfares: %s\n", GetParam().name, fanfareMeasured.c_str());
    std::printf("report: on %s START to the menu's next start, the sound device closed: %lld ms (at most %lld)\n",
                GetParam().name, static_cast<long long>(closing.count()), static_cast<long long>(CLOSED.count()));
}

INSTANTIATE_TEST_SUITE_P(Sound, Fanfare,
                         ::testing::Values(FanfareCase{"versatile", VERSATILE, "", 0},
                                           FanfareCase{"gp2x", F100_OPEN2X, "", 44100},
                                           FanfareCase{"gp2x_asked_for_30000_hz", F100_OPEN2X, "[sound]\nsound_freq = 30000\n", 32000},
                                           FanfareCase{"gp2x_asked_for_mono", F100_OPEN2X, "[sound]\nsound_stereo = 0\n", 44100},
                                           FanfareCase{"gp2x_f200", F200_OPEN2X, "", 44100},
                                           FanfareCase{"gp2x_maker_kernel", F100_MAKER, "", 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// The handheld has no pacing code: an allegro.cfg beside the game that asks for 10 frames a second,
// which would make a climb to the fanfare take two minutes, changes nothing.
TEST_F(FullSystem, AnAllegroCfgAskingForAPaceChangesNothing) {
    constexpr int asked = 10;
    // Within one green light, and far below the 120 s that 10 frames a second would take: the
    // emulator's own pace, on a loaded machine, stays well above it.
    constexpr std::chrono::seconds limit(18);
    Boot how;
    how.intervalMs = 20000;
    how.allegroCfg = "[charge]\nframes_per_second = " + std::to_string(asked) + "\n";
    auto handheld = boot(how);
    ASSERT_TRUE(first_.has_value());
    ASSERT_TRUE(waitForGreen(*handheld, milliseconds(3 * how.intervalMs)));
    const auto pressed = Clock::now();
    ASSERT_TRUE(handheld->sendButtons(DEVICE_B));
    ASSERT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isGreen(TOP_LAMP_X, TOP_LAMP_Y); }, limit))
        << "no climb to " << FANFARE_CHARGE << " in " << limit.count() << " s: fewer than "
        << FANFARE_CHARGE / limit.count() << " frames a second, where " << asked << " would take "
        << FANFARE_CHARGE / asked << " s";
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    std::printf("report: asked by allegro.cfg for %d frames a second, the emulated handheld climbed to %d in %.1f s, "
                "%.0f frames a second or more\n", asked, static_cast<int>(FANFARE_CHARGE), seconds, FANFARE_CHARGE / seconds);
    ASSERT_TRUE(handheld->sendButtons(0));
    ASSERT_TRUE(handheld->sendButtons(DEVICE_START));
    expectEndsWithZero(*handheld);
}

struct QuitCase {
    const char* name;
    bool fromDevice; // START on the device, else ESC on the keyboard
};

std::ostream& operator<<(std::ostream& os, const QuitCase& c) { return os << c.name; }

class FullSystemQuit : public FullSystem, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(FullSystemQuit, EndsWithZero) {
    auto handheld = boot(1000);
    ASSERT_TRUE(first_.has_value());
    ASSERT_TRUE(GetParam().fromDevice ? handheld->sendButtons(DEVICE_START) : handheld->sendKey("esc"));
    expectEndsWithZero(*handheld);
    EXPECT_EQ(handheld->console().find("charge: "), std::string::npos) << "the game said something:\n"
                                                                       << handheld->console();
}

INSTANTIATE_TEST_SUITE_P(Quit, FullSystemQuit,
                         ::testing::Values(QuitCase{"start_from_the_device", true}, QuitCase{"escape_from_the_keyboard", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// No /dev/dsp on the Versatile board; on the GP2X board neither devfsd's /dev/dsp nor devfs's
// /dev/sound/dsp, which the handheld's library tries next.
TEST_P(OnEachBoard, WithoutASoundDeviceSaysSoPlaysOnAndQuitsWithZero) {
    constexpr int interval = 1000;
    Boot how = on(interval);
    how.sound = false;
    auto handheld = boot(how);
    ASSERT_TRUE(first_.has_value());
    EXPECT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isGreen(LIGHT_X, LIGHT_Y); },
                                        milliseconds(3 * interval)))
        << "the light does not change";
    ASSERT_TRUE(handheld->sendButtons(DEVICE_START));
    expectEndsWithZero(*handheld);
    const std::string console = handheld->console();
    const std::string line = "charge: playing without sound: ";
    const std::size_t at = console.find(line);
    EXPECT_NE(at, std::string::npos) << console;
    EXPECT_EQ(console.find(line, at + 1), std::string::npos) << "said more than once:\n" << console;
}

// Each machine of the GP2X board: a model with a kernel of its own.
class OnEachGp2xMachine : public OnTheCasesBoard<BoardCase> {};

// The GP2X board models every register each of the handheld's kernels, its drivers and the game
// reach: booted with QEMU's log of accesses to what no device models, a climb to the top lamp with
// its fanfare and START leave nothing in it.
TEST_P(OnEachGp2xMachine, AClimbTouchesNothingTheBoardLeavesUnimplemented) {
    constexpr int interval = 8000;
    Boot how = bootOn(GetParam().machine, interval);
    how.logUnimplemented = true;
    auto handheld = boot(how);
    ASSERT_TRUE(first_.has_value());
    ASSERT_TRUE(waitForGreen(*handheld, milliseconds(3 * interval)));
    ASSERT_TRUE(handheld->sendButtons(DEVICE_B));
    ASSERT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isGreen(TOP_LAMP_X, TOP_LAMP_Y); },
                                        milliseconds(interval)))
        << "the climb does not reach " << FANFARE_CHARGE;
    ASSERT_TRUE(handheld->sendButtons(0));
    ASSERT_TRUE(handheld->sendButtons(DEVICE_START));
    expectEndsWithZero(*handheld);
    const std::optional<std::string> log = handheld->unimplementedLog();
    ASSERT_TRUE(log.has_value()) << "QEMU wrote no log of unimplemented accesses";
    std::istringstream lines(*log);
    std::string line, unimplemented;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.find("unimplemented") != std::string::npos && count++ < 20) {
            unimplemented += line + "\n";
        }
    }
    EXPECT_EQ(count, 0) << "accesses no device of the board models, the first of them:\n" << unimplemented;
}

INSTANTIATE_TEST_SUITE_P(Machines, OnEachGp2xMachine,
                         ::testing::Values(BoardCase{"f100_open2x", F100_OPEN2X}, BoardCase{"f200_open2x", F200_OPEN2X},
                                           BoardCase{"f100_maker", F100_MAKER}),
                         [](const auto& info) { return std::string(info.param.name); });

// QEMU's keyboard presses the GP2X's buttons with the desktop game's keys, held as long as a player
// holds them: F held in green climbs to the second lamp, ESC is START and ends the game with 0.
TEST_F(Gp2xBoard, TheKeyboardsKeysPressItsButtons) {
    constexpr int interval = 4000;
    // The second lamp's 200 frames at about 100 a second, with time to spare in one green light.
    constexpr milliseconds HOLD(3000);
    Boot how;
    how.board = "gp2x";
    how.intervalMs = interval;
    auto handheld = boot(how);
    ASSERT_TRUE(first_.has_value());
    EXPECT_TRUE(first_->isRed(SECOND_LAMP_X, SECOND_LAMP_Y)) << "the charge starts at 0";
    ASSERT_TRUE(waitForGreen(*handheld, milliseconds(3 * interval)));
    ASSERT_TRUE(handheld->sendKey("f", HOLD));
    EXPECT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isGreen(SECOND_LAMP_X, SECOND_LAMP_Y); },
                                        HOLD + milliseconds(500)))
        << "F held in green does not charge";
    // Let go before the light turns red, the charge stays into red; a key still held would empty it.
    EXPECT_TRUE(handheld->waitForScreen([](const Screen& s) { return s.isRed(LIGHT_X, LIGHT_Y); },
                                        milliseconds(interval)));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(handheld->screen()->isGreen(SECOND_LAMP_X, SECOND_LAMP_Y)) << "the charge did not stay into red";
    ASSERT_TRUE(handheld->sendKey("esc"));
    expectEndsWithZero(*handheld);
}

} // namespace
