// Frame cost of the game beside bare loops of the same library calls, and heap allocations per frame.
//
//   build/bench/frame_bench            the benchmarks, then frames per second and game / bare ratios,
//                                      and the game's frame in a window 3 times as large against 1
//   build/bench/frame_bench --frames N  N frames on a memory screen and nothing else (for callgrind)
#include <allegro.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bare_frame.h"
#include "headless_game.h"
#include "scaled_screen.h"
#include "test_env.h"

// Every heap allocation in the process, whoever makes it (the game, the library, libstdc++).
namespace {
std::atomic<long> g_allocations{0};
}

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    *p = __libc_memalign(alignment, n);
    return *p ? 0 : ENOMEM;
}
void* aligned_alloc(size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}
}

namespace {

// A charge that lights some lamps and leaves others red, as in the middle of a climb.
constexpr std::uint64_t BENCH_CHARGE = 700;

struct Session {
    // Room for the window at 3 times the game's size.
    VirtualDisplay display{"1024x768x24"};
    NullSoundHome home;
    HeadlessGame* headless = nullptr;
    TempDir deviceDir;
    std::string device = deviceDir.path() + "/GPIO";
    int deviceWriter = -1;
};

Session* g_session = nullptr;

// The library on a 320 x 240 16-bit window, and the game's own frame built from the repository's
// assets with a FIFO standing in for the button device, drawn on a memory display or on the screen.
bool startSession(bool withSound) {
    g_session = new Session;
    Session& s = *g_session;
    if (!s.display.ready() || allegro_init() != 0) {
        std::fprintf(stderr, "frame_bench: no X display\n");
        return false;
    }
    if (withSound) {
        install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
    }
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 240, 0, 0) != 0 || chdir(CHARGE_SOURCE_DIR) != 0) {
        std::fprintf(stderr, "frame_bench: %s\n", allegro_error);
        return false;
    }
    mkfifo(s.device.c_str(), 0600);
    s.deviceWriter = open(s.device.c_str(), O_RDWR | O_NONBLOCK);
    s.headless = new HeadlessGame(s.device.c_str());
    s.headless->game().charge = BENCH_CHARGE;
    return s.headless->ready();
}

void endSession() {
    Session& s = *g_session;
    delete s.headless;
    close(s.deviceWriter);
    allegro_exit();
    delete g_session;
}

enum class Target { Memory, X, X3 };

// The window at the game's size, or at 3 times it as the desktop shows it on a large screen.
int g_windowScale = 1;

bool showAtScale(int scale) {
    if (scale == g_windowScale) {
        return true;
    }
    scaleScreens(scale, 1);
    g_windowScale = scale;
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 240, 0, 0) != 0) {
        return false;
    }
    // The X server maps and exposes the new window: let it settle before the clock starts.
    rest(200);
    return true;
}

Game& useScreen(Target target) {
    Game& game = g_session->headless->game();
    if (target == Target::Memory) {
        game.display = g_session->headless->display();
    } else {
        if (!showAtScale(target == Target::X3 ? 3 : 1)) {
            std::fprintf(stderr, "frame_bench: %s\n", allegro_error);
            std::exit(1);
        }
        game.display = screen;
    }
    return game;
}

void reportPerFrame(benchmark::State& state, long allocationsBefore) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - allocationsBefore),
                           benchmark::Counter::kAvgIterations);
}

void GameFrame(benchmark::State& state, Target target) {
    Game& game = useScreen(target);
    game.draw(); // warm: the fanfare latch settles, the library's lazy set-up is done
    game.present();
    const long before = g_allocations.load();
    for (auto _ : state) {
        game.draw();
        game.present();
    }
    reportPerFrame(state, before);
}

void BareFrame(benchmark::State& state, Target target) {
    const BareLoop bare = bareLoopOf(useScreen(target));
    const long before = g_allocations.load();
    for (auto _ : state) {
        drawBareFrame(bare);
    }
    reportPerFrame(state, before);
}

void GameInput(benchmark::State& state) {
    Game& game = g_session->headless->game();
    const long before = g_allocations.load();
    for (auto _ : state) {
        game.handleInput();
    }
    reportPerFrame(state, before);
}

// The reader's device read and keyboard look-ups, as handleInput makes them.
void BareInput(benchmark::State& state) {
    const int fd = g_session->headless->game().pad->fd;
    const int keys[] = {KEY_R, KEY_F, KEY_C, KEY_D, KEY_A, KEY_S, KEY_ESC};
    const long before = g_allocations.load();
    for (auto _ : state) {
        std::uint32_t word;
        benchmark::DoNotOptimize(read(fd, &word, sizeof word));
        for (int k : keys) {
            benchmark::DoNotOptimize(key[k]);
        }
    }
    reportPerFrame(state, before);
}

// Prints frames per second and game / bare for each pair, from the medians of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
                allocations_[run.run_name.function_name] = run.counters.at("allocs/frame");
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const char* pair : {"Frame/memory", "Frame/X", "Input"}) {
            const std::string game = "Game" + std::string(pair), bare = "Bare" + std::string(pair);
            if (medians_[game] > 0 && medians_[bare] > 0) {
                if (!header) {
                    std::printf("\n%-14s %12s %12s %10s %14s %14s\n", "median", "game fps", "bare fps", "game/bare",
                                "game allocs/f", "bare allocs/f");
                    header = true;
                }
                std::printf("%-14s %12.0f %12.0f %10.3f %14.2f %14.2f\n", pair, 1e9 / medians_[game],
                            1e9 / medians_[bare], medians_[bare] / medians_[game], allocations_[game],
                            allocations_[bare]);
            }
        }
        const double one = medians_["GameFrame/X1"], three = medians_["GameFrame/X3"];
        if (one > 0 && three > 0) {
            std::printf("\n%-14s %12s %12s %10s\n%-14s %12.0f %12.0f %10.3f\n", "median", "at 3 fps", "at 1 fps",
                        "3 / 1", "Frame/X", 1e9 / three, 1e9 / one, one / three);
        }
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> allocations_;
};

void registerBenchmarks() {
    auto add = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kNanosecond)
            ->MinTime(0.2)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    };
    add("GameFrame/memory", [](benchmark::State& s) { GameFrame(s, Target::Memory); });
    add("BareFrame/memory", [](benchmark::State& s) { BareFrame(s, Target::Memory); });
    add("GameFrame/X", [](benchmark::State& s) { GameFrame(s, Target::X); });
    add("BareFrame/X", [](benchmark::State& s) { BareFrame(s, Target::X); });
    add("GameInput", GameInput);
    add("BareInput", BareInput);
}

// The game's frame in the window 3 times as large against the game's size, in a pass of their own:
// the window changing size between them disturbs no other pair.
void registerScaleBenchmarks() {
    auto add = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kNanosecond)
            ->MinTime(0.2)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    };
    add("GameFrame/X1", [](benchmark::State& s) { GameFrame(s, Target::X); });
    add("GameFrame/X3", [](benchmark::State& s) { GameFrame(s, Target::X3); });
}

// A fixed number of whole frames on a memory screen, silent and with the light never changing,
// so an instruction count is the same on every run.
__attribute__((noinline)) void runFrames(long frames) {
    Game& game = useScreen(Target::Memory);
    for (long i = 0; i < frames; ++i) {
        game.handleInput();
        game.draw();
        game.present();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) {
        if (!startSession(false)) {
            return 1;
        }
        runFrames(std::atol(argv[2]));
        endSession();
        return 0;
    }

    // Interleaved repetitions, so a slow moment of the machine hits game and bare alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (!startSession(true)) {
        return 1;
    }
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
    registerScaleBenchmarks();
    RatioReporter scaleReporter;
    benchmark::RunSpecifiedBenchmarks(&scaleReporter);
    benchmark::Shutdown();
    endSession();
    return 0;
}
