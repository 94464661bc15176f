// What the game costs while it plays at its pace, beside what its own unpaced frame costs: the game
// itself, played with F held in green on a private 1920 x 1080 X server, at scale 1 and at scale 3.
//
//   build/bench/idle_bench [--seconds N] [--game PATH]
//
// For each scale: the paced game's CPU time (all its threads, from /proc/PID/task/*/schedstat), its
// wakeups (the voluntary context switches of all its threads) a frame, the X server's CPU; the same
// game unpaced (frames_per_second = 0), its CPU time a frame; and the bare loop (the frame's library
// calls alone, the counter climbing, on the same scaled screen in this process), its CPU time a
// frame. The frames are the counter's climb, read off the screen. The goal: the paced game's CPU at
// most 2.5 times its frames at the unpaced frame's cost at scale 1, and at most 4 wakeups a frame.
// PATH measures another build of the game the same way (the benchmark's own bare loop stays this
// tree's).
#include <allegro.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bare_frame.h"
#include "driver.h"
#include "headless_game.h"
#include "platform.h"
#include "scaled_screen.h"
#include "screen_places.h"
#include "test_env.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr double GOAL_RATIO = 2.5;
constexpr double GOAL_WAKEUPS = 4;
const char SCREEN[] = "1920x1080x24";

// A process's CPU time in seconds, all its threads, and their voluntary context switches.
struct Use {
    double cpu = 0;
    long sleeps = 0;
};

Use useOf(pid_t pid) {
    Use use;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    while (dirent* task = dir ? readdir(dir) : nullptr) {
        if (task->d_name[0] == '.') {
            continue;
        }
        std::ifstream schedstat(tasks + "/" + task->d_name + "/schedstat");
        double ns = 0;
        if (schedstat >> ns) {
            use.cpu += ns / 1e9;
        }
        std::ifstream status(tasks + "/" + task->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                use.sleeps += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    if (dir) {
        closedir(dir);
    }
    return use;
}

struct Played {
    bool ok = false;
    double seconds = 0, cpu = 0, serverCpu = 0;
    long frames = 0, sleeps = 0;
};

// The game at SCALE, paced as built or unpaced, with F held through SECONDS of a green light.
Played play(const std::string& game, int scale, bool paced, int seconds) {
    Played played;
    VirtualDisplay display(SCREEN);
    NullSoundHome home;
    std::ofstream(home.path() + "/.allegrorc") << "[charge]\nwindow_scale = " << scale << "\n"
                                               << (paced ? "" : "frames_per_second = 0\n");
    ScreenReader screen;
    if (!display.ready() || !screen.ready()) {
        std::fprintf(stderr, "idle_bench: no X server\n");
        return played;
    }
    screen.readAtScale(scale);
    // F held is held: the server's repeats of it would each let go of it for a round, and lose frames
    // from the count.
    if (Display* x = XOpenDisplay(nullptr)) {
        XAutoRepeatOff(x);
        XCloseDisplay(x);
    }
    // Red for the first interval, then green for the measurement and a little more.
    const int interval = (seconds + 3) * 1000;
    Charge charge({std::to_string(interval)}, CHARGE_SOURCE_DIR, true, {}, game);
    if (!eventually([&] { return screen.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }, milliseconds(10000)) ||
        !xdotool("mousemove 160 120") ||
        !eventually([&] { return screen.isGreen(LIGHT_X, LIGHT_Y); }, milliseconds(interval + 5000))) {
        std::fprintf(stderr, "idle_bench: the game showed no green light: %s\n", charge.stderrText().c_str());
        return played;
    }
    screen.sendKey("f", true);
    std::this_thread::sleep_for(milliseconds(500));
    const std::optional<unsigned long> from = screen.counter();
    const Use before = useOf(charge.pid());
    const Use serverBefore = useOf(display.serverPid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(milliseconds(seconds * 1000));
    const Use after = useOf(charge.pid());
    const Use serverAfter = useOf(display.serverPid());
    const auto end = Clock::now();
    const std::optional<unsigned long> to = screen.counter();
    screen.sendKey("f", false);
    screen.sendKey("Escape", true);
    screen.sendKey("Escape", false);
    charge.waitForExit(milliseconds(5000));
    if (!from || !to || *to <= *from) {
        std::fprintf(stderr, "idle_bench: the counter could not be read, or did not climb\n");
        return played;
    }
    played.ok = true;
    played.seconds = std::chrono::duration<double>(end - start).count();
    played.frames = static_cast<long>(*to - *from);
    played.cpu = after.cpu - before.cpu;
    played.sleeps = after.sleeps - before.sleeps;
    played.serverCpu = serverAfter.cpu - serverBefore.cpu;
    return played;
}

double processCpu() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The bare loop's CPU time a frame at SCALE: the frame's library calls on the scaled screen, as the
// game starts the library, the counter climbing a frame at a time.
double bareFrame(int scale, int frames) {
    VirtualDisplay display(SCREEN);
    NullSoundHome home;
    double cost = -1;
    if (!display.ready() || chdir(CHARGE_SOURCE_DIR) != 0 || !startLibrary()) {
        return cost;
    }
    scaleScreens(scale, 1);
    set_color_depth(16);
    if (set_gfx_mode(GFX_XWINDOWS, 320, 240, 0, 0) == 0) {
        HeadlessGame headless;
        Game& game = headless.game();
        game.display = screen;
        game.charge = 0;
        if (headless.ready()) {
            BareLoop bare = bareLoopOf(game);
            drawBareFrame(bare);
            rest(200);
            const double before = processCpu();
            for (int i = 0; i < frames; ++i) {
                ++bare.charge;
                drawBareFrame(bare);
            }
            cost = (processCpu() - before) / frames;
        }
    }
    allegro_exit();
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 5;
    std::string game = chargeBinary();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--game") == 0 && i + 1 < argc) {
            game = argv[++i];
        } else {
            std::fprintf(stderr, "usage: idle_bench [--seconds N] [--game PATH]\n");
            return 2;
        }
    }
    if (seconds < 1) {
        seconds = 1;
    }
    const int scales[] = {1, 3};
    Played paced[2], unpaced[2];
    double bare[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        std::fprintf(stderr, "idle_bench: scale %d: the paced game, the unpaced game, the bare loop (%d s each)\n",
                     scales[i], seconds);
        paced[i] = play(game, scales[i], true, seconds);
        unpaced[i] = play(game, scales[i], false, seconds);
        bare[i] = bareFrame(scales[i], 2000);
        if (!paced[i].ok || !unpaced[i].ok) {
            return 1;
        }
    }
    const double unpacedAtOne = unpaced[0].cpu / unpaced[0].frames;
    std::printf("%s on a %s Xvfb, F held in green, %d s each\n", game.c_str(), SCREEN, seconds);
    std::printf("%-5s | %-50s | %-24s | %-12s | %s\n", "", "the game, paced", "the game, unpaced", "bare loop",
                "paced CPU / (frames x unpaced frame at 1)");
    std::printf("%-5s | %8s %8s %10s %9s %10s | %8s %14s | %12s |\n", "scale", "frames/s", "CPU", "wakeups/f",
                "CPU/f", "X server", "frames/s", "CPU/f", "CPU/f");
    for (int i = 0; i < 2; ++i) {
        const Played& p = paced[i];
        const Played& u = unpaced[i];
        const double ratio = p.cpu / (p.frames * unpacedAtOne);
        const double wakeups = static_cast<double>(p.sleeps) / p.frames;
        std::printf("%-5d | %8.1f %7.2f%% %10.2f %7.3fms %9.2f%% | %8.0f %12.3fms | %10.3fms | %.2f (goal %.1f)%s\n",
                    scales[i], p.frames / p.seconds, 100 * p.cpu / p.seconds, wakeups, 1000 * p.cpu / p.frames,
                    100 * p.serverCpu / p.seconds, u.frames / u.seconds, 1000 * u.cpu / u.frames, 1000 * bare[i], ratio,
                    GOAL_RATIO, ratio <= GOAL_RATIO && wakeups <= GOAL_WAKEUPS ? "" : "  past the goal");
    }
    return 0;
}
