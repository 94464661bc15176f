// Frame cost of the game beside bare loops of the same library calls, and heap allocations per frame.
//
//   build/bench/frame_bench            the benchmarks, then frames per second and game / bare ratios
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

#include "game.h"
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
    VirtualDisplay display;
    NullSoundHome home;
    Game* game = nullptr;
    BITMAP* realScreen = nullptr;
    BITMAP* memoryScreen = nullptr;
    TempDir deviceDir;
    std::string device = deviceDir.path() + "/GPIO";
    int deviceWriter = -1;
};

Session* g_session = nullptr;

// The library, a 320 x 240 16-bit window and a game built from the repository's assets, with a FIFO
// standing in for the button device.
bool startSession(bool withSound, std::int32_t intervalMs) {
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
    g_intervalMs = intervalMs;
    s.game = new Game;
    s.game->charge = BENCH_CHARGE;
    mkfifo(s.device.c_str(), 0600);
    s.deviceWriter = open(s.device.c_str(), O_RDWR | O_NONBLOCK);
    delete s.game->pad;
    s.game->pad = new GpioPad(s.device.c_str());
    s.game->pad->setMode(PAD_MODE_COMBINED);
    s.realScreen = screen;
    s.memoryScreen = create_bitmap(SCREEN_W, SCREEN_H);
    return s.game->buffer && s.memoryScreen;
}

void endSession() {
    Session& s = *g_session;
    screen = s.realScreen;
    destroy_bitmap(s.memoryScreen);
    delete s.game;
    close(s.deviceWriter);
    allegro_exit();
    delete g_session;
}

enum class Target { Memory, X };

void useScreen(Target target) {
    screen = target == Target::Memory ? g_session->memoryScreen : g_session->realScreen;
}

void reportPerFrame(benchmark::State& state, long allocationsBefore) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - allocationsBefore),
                           benchmark::Counter::kAvgIterations);
}

void GameFrame(benchmark::State& state, Target target) {
    useScreen(target);
    Game& game = *g_session->game;
    game.draw(); // warm: the fanfare latch settles, the library's lazy set-up is done
    game.present();
    const long before = g_allocations.load();
    for (auto _ : state) {
        game.draw();
        game.present();
    }
    reportPerFrame(state, before);
}

// The same calls in the same order on the same bitmaps, with none of the game around them.
void BareFrame(benchmark::State& state, Target target) {
    useScreen(target);
    const Game& game = *g_session->game;
    BITMAP* lamps[LAMP_COUNT];
    for (int i = 0; i < LAMP_COUNT; ++i) {
        lamps[i] = BENCH_CHARGE >= LAMPS[i].greenFrom ? game.greenLamp : game.redLamp;
    }
    BITMAP* const buffer = game.buffer;
    BITMAP* const light = g_lightGreen ? game.greenLamp : game.redLamp;
    const long before = g_allocations.load();
    for (auto _ : state) {
        const int black = makecol(0, 0, 0);
        rectfill(buffer, 0, 0, SCREEN_W, SCREEN_H, black);
        draw_sprite(buffer, game.background, 0, 0);
        for (int i = 0; i < LAMP_COUNT; ++i) {
            draw_sprite(buffer, lamps[i], LAMPS[i].x, LAMPS[i].y);
        }
        textout_centre_ex(buffer, font, "Hold B while green", 224, 166, black, -1);
        draw_sprite(buffer, light, 208, 176);
        textprintf_ex(buffer, font, 5, 5, black, -1, "Charge: %u", static_cast<unsigned>(BENCH_CHARGE));
        blit(buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    }
    reportPerFrame(state, before);
}

void GameInput(benchmark::State& state) {
    Game& game = *g_session->game;
    const long before = g_allocations.load();
    for (auto _ : state) {
        game.handleInput();
    }
    reportPerFrame(state, before);
}

// The reader's device read and keyboard look-ups, as handleInput makes them.
void BareInput(benchmark::State& state) {
    const int fd = g_session->game->pad->fd;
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
        std::printf("\n%-14s %12s %12s %10s %14s %14s\n", "median", "game fps", "bare fps", "game/bare",
                    "game allocs/f", "bare allocs/f");
        for (const char* pair : {"Frame/memory", "Frame/X", "Input"}) {
            const std::string game = "Game" + std::string(pair), bare = "Bare" + std::string(pair);
            if (medians_[game] > 0 && medians_[bare] > 0) {
                std::printf("%-14s %12.0f %12.0f %10.3f %14.2f %14.2f\n", pair, 1e9 / medians_[game],
                            1e9 / medians_[bare], medians_[bare] / medians_[game], allocations_[game],
                            allocations_[bare]);
            }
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

// A fixed number of whole frames on a memory screen, silent and with the light never changing,
// so an instruction count is the same on every run.
__attribute__((noinline)) void runFrames(long frames) {
    Game& game = *g_session->game;
    for (long i = 0; i < frames; ++i) {
        game.handleInput();
        game.draw();
        game.present();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) {
        if (!startSession(false, 1800000)) {
            return 1;
        }
        useScreen(Target::Memory);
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
    if (!startSession(true, 1000)) {
        return 1;
    }
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    endSession();
    return 0;
}
