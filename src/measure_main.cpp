// charge-measure: times the game's own frame on the handheld it runs on, and writes what it
// measured, with what the handheld says of itself, to charge-measured.txt beside itself (measure.h
// says what each line holds). It takes about 30 seconds and changes nothing on the handheld.
//
// The frame is the one the model of the handheld counts (tools/handheld/model/frame_count.cpp): a
// Game made of its parts, the real art, a charge of 700 with the light red, and a reader with no
// device, so that B is never pressed; here its display is the real screen. No sound is started.
#include <allegro.h>

#include <limits.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "game.h"
#include "measure.h"
#include "platform.h"
#include "stop_signals.h"

namespace {

const char USAGE_TEXT[] = "usage: charge-measure [FILE] (FILE: charge-measured.txt beside the program)";
const char FILE_NAME[] = "charge-measured.txt";

enum { EXIT_USAGE = 2 };

// Each timed part runs for at least its count and its time; with the screens around them, about
// 30 seconds in all on the handheld.
enum {
    LEAST_FRAMES = 2000,
    FRAMES_MS = 20000,
    WARM_UP_FRAMES = 20,
    TIME_CHECK_FRAMES = 50, // the clock is read between groups of frames, not inside the timed ones
    LEAST_COPIES = 100,
    COPIES_MS = 2000,
    LEAST_BLITS = 100,
    BLITS_MS = 2000,
    LEAST_FILLS = 100,
    FILLS_MS = 2000,
    INTRO_MS = 3000,
    RESULT_MS = 6000,
    ABOUT_SECONDS = 30
};

// A charge that lights some lamps and leaves others red, as frame_count's.
const uint64_t CHARGE = 700;

// Where a firmware says what it is: Open2x's version file, then the usual ones.
const char* const FIRMWARE_FILES[] = {"/etc/open2x", "/etc/version", "/etc/issue", NULL};

// The library's font is 8 pixels square: 40 characters a line, 30 lines.
enum { TEXT_LEFT = 4, TEXT_TOP = 4, LINE_HEIGHT = 10, LINE_CHARACTERS = 39 };

volatile sig_atomic_t g_stopSignal = 0;

extern "C" void stopOnSignal(int signalNumber) { g_stopSignal = signalNumber; }

double nowMs() {
    struct timeval t;
    gettimeofday(&t, NULL);
    return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + half, values.end());
    const double upper = values[half];
    if (values.size() % 2) {
        return upper;
    }
    return (*std::max_element(values.begin(), values.begin() + half) + upper) / 2;
}

// The screen cleared, and LINES on it in the library's font, each cut to the screen's width.
void show(const std::vector<std::string>& lines) {
    acquire_screen();
    clear_to_color(screen, makecol(0, 0, 0));
    const int white = makecol(255, 255, 255);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        textout_ex(screen, font, lines[i].substr(0, LINE_CHARACTERS).c_str(), TEXT_LEFT,
                   TEXT_TOP + static_cast<int>(i) * LINE_HEIGHT, white, -1);
    }
    release_screen();
}

// Waits MS, or less once a stop signal has come.
void waitFor(int ms) {
    const double end = nowMs() + ms;
    while (!g_stopSignal && nowMs() < end) {
        rest(20);
    }
}

// The game's own frame pipeline, as the game's loop runs it, unpaced: frames a second.
double timeFrames(Game& game) {
    for (int i = 0; i < WARM_UP_FRAMES; ++i) {
        game.handleInput();
        game.draw();
        game.present();
    }
    long frames = 0;
    const double start = nowMs();
    double now = start;
    while (!g_stopSignal && (frames < LEAST_FRAMES || now - start < FRAMES_MS)) {
        for (int i = 0; i < TIME_CHECK_FRAMES; ++i) {
            game.handleInput();
            game.draw();
            game.present();
        }
        frames += TIME_CHECK_FRAMES;
        now = nowMs();
    }
    return now > start ? frames * 1000.0 / (now - start) : 0;
}

// The frame's copy to the screen alone, as present() makes it: the library's blit of the game's
// 320 x 240 16-bit buffer into the framebuffer, 153,600 bytes. Each timed; the median, in ms.
double timeScreenCopies(Game& game) {
    std::vector<double> each;
    const double start = nowMs();
    while (!g_stopSignal && (each.size() < LEAST_COPIES || nowMs() - start < COPIES_MS)) {
        const double before = nowMs();
        game.present();
        each.push_back(nowMs() - before);
    }
    return median(each);
}

// The published kind of blit: 320 x 240 32-bit pixels to 16 bits, into ordinary memory. Each timed;
// the median, in ms; 0 without the memory for it.
double timeMemoryBlits() {
    const int pixels = SCREEN_WIDTH * SCREEN_HEIGHT;
    std::vector<uint32_t> source(pixels), target(pixels / 2);
    for (int i = 0; i < pixels; ++i) {
        source[i] = static_cast<uint32_t>(i) * 2654435761u;
    }
    std::vector<double> each;
    const double start = nowMs();
    while (!g_stopSignal && (each.size() < LEAST_BLITS || nowMs() - start < BLITS_MS)) {
        const double before = nowMs();
        blitToRgb565(&source[0], &target[0], pixels);
        each.push_back(nowMs() - before);
    }
    return median(each);
}

// The library's clear_to_color on a 320 x 240 16-bit memory bitmap: 76,800 halfword stores that miss
// the cache, each an entry of the write buffer, as most of the frame's stores to memory are. Each
// timed; the median, in ms; 0 without the memory for it.
double timeMemoryFills() {
    BITMAP* bitmap = create_bitmap_ex(16, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!bitmap) {
        return 0;
    }
    std::vector<double> each;
    const double start = nowMs();
    while (!g_stopSignal && (each.size() < LEAST_FILLS || nowMs() - start < FILLS_MS)) {
        const double before = nowMs();
        clear_to_color(bitmap, static_cast<int>(each.size() % 2 ? 0x5AA5 : 0xA55A));
        each.push_back(nowMs() - before);
    }
    destroy_bitmap(bitmap);
    return median(each);
}

// The file's lines, as written, for the screen.
std::vector<std::string> linesOf(const char* path) {
    std::vector<std::string> lines;
    std::FILE* file = std::fopen(path, "r");
    char line[512];
    while (file && std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\n")] = '\0';
        lines.push_back(line);
    }
    if (file) {
        std::fclose(file);
    }
    return lines;
}

// What the handheld says of itself, read before anything else runs.
void readTheHandheld(Measurement& m) {
#ifdef CHARGE_HANDHELD
    m.registers = readBoardRegisters("/dev/mem");
#else
    // A desktop's physical addresses are not the MMSP2's: nothing is read there.
    std::memset(&m.registers, 0, sizeof m.registers);
    std::snprintf(m.registers.why, sizeof m.registers.why, "not a GP2X: its registers are not read on a desktop");
#endif
    if (m.registers.why[0]) {
        std::fprintf(stderr, "charge-measure: %s; the SDRAM's and the clock's registers are written as unreadable\n",
                     m.registers.why);
    }
    describeKernel(m.kernel, sizeof m.kernel);
    m.buttonsRead = readButtonWord("/dev/GPIO", m.buttonWord);
    describeFirmware(FIRMWARE_FILES, m.firmware, sizeof m.firmware);
}

// The measurement itself, the library started: false when it was stopped or could not run.
bool measure(Measurement& m, const char* path) {
    set_color_depth(16);
    if (set_gfx_mode(screenCard(), SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) != 0) {
        std::fprintf(stderr, "charge-measure: cannot set a 320 x 240 16-bit screen: %s\n", allegro_error);
        return false;
    }
    char about[64];
    std::snprintf(about, sizeof about, "Measuring: about %d seconds.", ABOUT_SECONDS);
    std::vector<std::string> intro;
    intro.push_back("charge-measure");
    intro.push_back("");
    intro.push_back(about);
    intro.push_back("The game's picture shows meanwhile.");
    intro.push_back("Leave the buttons alone.");
    intro.push_back("");
    intro.push_back("Then it writes charge-measured.txt");
    intro.push_back("beside itself and goes back to the menu.");
    show(intro);
    std::fprintf(stderr, "charge-measure: measuring for about %d seconds\n", ABOUT_SECONDS);
    waitFor(INTRO_MS);

    GameParts parts;
    parts.art.background = loadBackground();
    parts.art.greenLamp = loadGreenLamp();
    parts.art.redLamp = loadRedLamp();
    parts.pad = new GpioPad("/nonexistent/GPIO");
    parts.display = screen;
    Game* game = new Game(parts);
    game->charge = CHARGE;
    bool done = game->buffer != NULL;
    if (!done) {
        std::fprintf(stderr, "charge-measure: no memory for the game's frame\n");
    } else {
        m.framesPerSecond = timeFrames(*game);
        m.screenCopyMs = timeScreenCopies(*game);
        std::vector<std::string> still;
        still.push_back("charge-measure");
        still.push_back("");
        still.push_back("Still measuring: a few seconds more.");
        show(still);
        m.memoryBlitMs = timeMemoryBlits();
        m.memoryFillMs = timeMemoryFills();
    }
    delete game;
    if (!done || g_stopSignal) {
        return false;
    }
    // On the card, and the old file replaced, before anything says it was written: the owner may
    // switch off at the menu.
    std::string why;
    if (!saveMeasurement(path, m, why)) {
        std::fprintf(stderr, "charge-measure: cannot write %s: %s\n", path, why.c_str());
        return false;
    }
    std::fprintf(stderr, "charge-measure: wrote %s\n", path);
    std::vector<std::string> result;
    result.push_back("Wrote charge-measured.txt:");
    std::vector<std::string> lines = linesOf(path);
    result.insert(result.end(), lines.begin(), lines.end());
    result.push_back("");
    result.push_back("Please send it in: open an issue on");
    result.push_back("the project's tracker with the file");
    result.push_back("attached. Back to the menu soon.");
    show(result);
    waitFor(RESULT_MS);
    return true;
}

// Once everything is released: end by the signal that stopped it, so the shell sees 130 or 143.
void endByStopSignal() {
    const int signalNumber = g_stopSignal;
    if (signalNumber != 0) {
        beforeEndingBySignal();
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
    }
}

// The file beside the program, in the folder of ARGV0, from the root so that what it says names
// the card's folder.
std::string besideTheProgram(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    std::string path = slash ? std::string(argv0, slash + 1) + FILE_NAME : std::string(FILE_NAME);
    char here[PATH_MAX];
    if (path[0] != '/' && getcwd(here, sizeof here)) {
        path = std::string(here) + "/" + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "charge-measure: one file at most (%s)\n", USAGE_TEXT);
        return EXIT_USAGE;
    }
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("%s\nTimes the game's own frame, a copy to the screen, a blit into memory and a fill of memory "
                    "for about %d seconds, and writes them with what the handheld says of itself (read only) to FILE.\n",
                    USAGE_TEXT, ABOUT_SECONDS);
        return 0;
    }
    const std::string path = argc == 2 ? std::string(argv[1]) : besideTheProgram(argv[0]);
    // Before a 30-second wait: a file that cannot be written is said at once. The probe is the
    // temporary file the measurement is written to, made and removed: the file itself is not
    // touched until it is replaced whole.
    const std::string temporary = temporaryBeside(path);
    const int probe = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (probe < 0) {
        std::fprintf(stderr, "charge-measure: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return EXIT_FAILURE;
    }
    close(probe);
    unlink(temporary.c_str());

    Measurement m;
    std::memset(&m, 0, sizeof m);
    readTheHandheld(m);
    int status = EXIT_FAILURE;
    bool measured = false;
    if (takeConsole(status)) {
        if (startLibrary()) {
            handleStopSignals(stopOnSignal);
            // The game's keyboard, and its timer thread, which the light's timer starts there. Without a
            // timer the library's rest() waits for the process's CPU time to move, which the
            // handheld's 2.4 kernel counts in 10 ms ticks: 0.3 s to minutes for rest(20) on the GP2X
            // board.
            install_timer();
            install_keyboard();
            measured = measure(m, path.c_str());
            allegro_exit();
        }
        giveConsoleBack();
        status = measured ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    endByStopSignal();
    return status;
}
END_OF_MAIN()
