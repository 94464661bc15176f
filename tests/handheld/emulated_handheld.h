// The emulated handheld as the tests boot it (tools/handheld/emulated-handheld.sh): a whole ARM
// machine under qemu-system-arm with a kernel, started as the handheld starts it: init starts the
// menu (a stand-in), the menu the launcher on the SD card, the launcher the game, and the game the
// menu again. The screen is read through QEMU's monitor (screendump), keys come from its sendkey,
// button words go to the device through the second serial port and requests to the menu's watcher
// through the third, and the sound is captured as WAV. How the game ended comes on the serial
// console, from the kernel's process accounting. Shared by the emulator's test programs.
#ifndef CHARGE_TESTS_EMULATED_HANDHELD_H
#define CHARGE_TESTS_EMULATED_HANDHELD_H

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
    std::optional<int> cardTakes; // with keptCard: the card takes only the guest's first N writes (--card-takes)
    std::string run;      // on the GP2X board: launchers on the card the menu starts one after another (--run); empty: the game's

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

int connectTo(const std::string& path, milliseconds limit);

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
        if (boot.cardTakes) {
            all.push_back("--card-takes");
            all.push_back(std::to_string(*boot.cardTakes));
        }
        if (!boot.run.empty()) {
            all.push_back("--run");
            all.push_back(boot.run);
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
    // Ends the emulator at once, as switching the handheld off would: what the guest has not written
    // to its card is lost.
    void switchOff() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
        }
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
std::vector<std::uint8_t> desktopFrame(const char* state);

// The card image a board's boots start from (emulated-handheld.sh make's card.img).
std::string madeCard(const std::string& board);

// A file on the FAT file system of the card image CARD, read with mtools, as a player's computer
// reads the card: the GP2X board's card is partitioned (its first partition's start is in the
// partition table), the Versatile board's is a file system from its first byte. Nothing if the
// file is not there.
std::optional<std::string> fileOnTheCard(const std::string& card, const std::string& board, const std::string& path);
// Where the card image CARD's first partition starts, in bytes, from its partition table; nothing
// without one.
std::optional<std::uint64_t> partitionStart(const std::string& card);

// A screen of the game at charge 0 is 320 x 240 in 16 bits and equals the desktop's frame, pixel
// for pixel, with the light as it shows.
void expectTheDesktopsFirstFrame(const Screen& s);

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
std::set<int> padPressed(std::uint32_t word);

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

inline bool isGp2x(const Machine& m) { return std::string(m.board) == "gp2x"; }

Boot bootOn(const Machine& m, int intervalMs = 1000);

// The boards the release plays on: the Versatile stand-in, and each machine of the GP2X board.
struct BoardCase {
    const char* name;
    Machine machine;
};

inline std::ostream& operator<<(std::ostream& os, const BoardCase& c) { return os << c.name; }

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


// Waits for the light to turn from red to green.
bool waitForGreen(EmulatedHandheld& handheld, milliseconds limit);

#endif
