// The release's game on the emulated handheld (emulated_handheld.h): the library's own start-up
// runs as on the handheld: LinuxThreads, the console driver, the framebuffer, OSS sound, /dev/GPIO.
#include "emulated_handheld.h"

namespace {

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
// own (tools/handheld/kernels/gp2x.sh --kernel --model), each with the button word its mmsp2-key.c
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
    {"memory_fill_ms", NUMBER, NUMBER},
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
// being added in tools/handheld/emulator/board/; until it lands the check below fails, the file saying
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
    for (std::size_t i = 0; i < 4; ++i) {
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
