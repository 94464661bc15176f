// Programs nobody here wrote, on each emulated GP2X: SDL 1.2's own test programs from Debian's
// source package (tools/handheld/guest/sdl.sh), built by the handheld's toolchain and started from
// the SD card by the menu stand-in one after another (emulated-handheld.sh boot --run). Each row is
// one program: what it prints on the serial console and what it draws, checked against what its
// source says it does (SDL's test/README names what each is for), and how it ends.
//
// What this does not prove: that the handheld's own display, sound and timers behave so (the board
// is written from the drivers, not the silicon); SDL's GP2X ports, which are not these; any
// program's speed (the emulated core is not the handheld's); that a program's input works (the
// handheld has no keyboard or mouse: the test ends the programs that wait for one by the signals
// their source handles).
#include "emulated_handheld.h"

namespace {

// The menu's serial console without its carriage returns.
std::string lines(const std::string& text) {
    std::string out;
    std::remove_copy(text.begin(), text.end(), std::back_inserter(out), '\r');
    return out;
}

// How many of TEXT's lines are PATTERN, whole.
int count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        n += std::regex_match(line, re);
    }
    return n;
}

// The first of TEXT's lines that is PATTERN, whole, and its parts.
std::optional<std::smatch> firstLine(const std::string& text, const std::string& pattern, std::string& line) {
    const std::regex re(pattern);
    std::istringstream in(text);
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, re)) {
            return m;
        }
    }
    return std::nullopt;
}

// Each of WANTED appears in OUTPUT as a whole line, in that order.
void expectLinesInOrder(const std::string& output, const std::vector<std::string>& wanted) {
    std::size_t at = 0;
    for (const std::string& line : wanted) {
        const std::size_t found = ("\n" + output + "\n").find("\n" + line + "\n", at);
        EXPECT_NE(found, std::string::npos) << "no line \"" << line << "\" (after what came before) in:\n" << output;
        if (found != std::string::npos) {
            at = found + line.size();
        }
    }
}

// A pixel as the program wrote it: QEMU widens the screen's RGB565 by shifting, and shifting back
// gives it again. And a colour as SDL maps it onto that screen (SDL_MapRGB drops the low bits).
std::uint16_t rgb565(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3); }
std::uint16_t rgb565(int r, int g, int b) { return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

struct Rgb {
    int r, g, b;
};

// A paletted BMP of SDL's tests (4 or 8 bits, uncompressed): its palette and its pixels' indices
// from the top row, as SDL_LoadBMP gives them.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<Rgb> palette;
    std::vector<int> index;
    int at(int x, int y) const { return index[static_cast<std::size_t>(y) * width + x]; }
};

std::optional<Bitmap> readBmp(const std::string& bytes) {
    auto u = [&](std::size_t at, int size) {
        std::uint32_t v = 0;
        for (int i = size - 1; i >= 0; --i) {
            v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        return v;
    };
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) {
        return std::nullopt;
    }
    Bitmap b;
    const std::uint32_t offset = u(10, 4), header = u(14, 4), bits = u(28, 2), used = u(46, 4);
    b.width = static_cast<int>(u(18, 4));
    b.height = static_cast<int>(u(22, 4));
    if ((bits != 4 && bits != 8) || u(30, 4) != 0 || b.height <= 0) {
        return std::nullopt;
    }
    const std::uint32_t colours = used ? used : 1u << bits;
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::size_t at = 14 + header + 4 * i;
        b.palette.push_back(Rgb{static_cast<unsigned char>(bytes[at + 2]), static_cast<unsigned char>(bytes[at + 1]),
                                static_cast<unsigned char>(bytes[at])});
    }
    const std::size_t stride = ((static_cast<std::size_t>(b.width) * bits + 31) / 32) * 4;
    if (offset + stride * b.height > bytes.size()) {
        return std::nullopt;
    }
    b.index.resize(static_cast<std::size_t>(b.width) * b.height);
    for (int y = 0; y < b.height; ++y) {
        const std::size_t row = offset + stride * (b.height - 1 - y);
        for (int x = 0; x < b.width; ++x) {
            const unsigned char byte = static_cast<unsigned char>(bytes[row + (bits == 8 ? x : x / 2)]);
            b.index[static_cast<std::size_t>(y) * b.width + x] = bits == 8 ? byte : (x % 2 ? byte & 15 : byte >> 4);
        }
    }
    return b;
}

// A file of the SDL tests' folder on the card the boots start from.
std::optional<std::string> onTheCard(const std::string& name) {
    return fileOnTheCard(madeCard("gp2x"), "gp2x", "/sdl-tests/" + name);
}

// A colour-keyed sprite's pixel S over the screen's D at the sprite's surface alpha, as SDL blends
// it (BlitNtoNSurfaceAlphaKey and ALPHA_BLEND in SDL_blit_A.c and SDL_blit.h): each channel widened
// to 8 bits by shifting, d + ((s - d) * alpha + 255) / 256 rounded down, narrowed again.
std::uint16_t blend565(std::uint16_t s, std::uint16_t d, int alpha) {
    std::uint16_t out = 0;
    for (const auto& [shift, bits] : {std::pair{11, 5}, std::pair{5, 6}, std::pair{0, 5}}) {
        const int mask = (1 << bits) - 1, s8 = (s >> shift & mask) << (8 - bits), d8 = (d >> shift & mask) << (8 - bits);
        const int v = (s8 - d8) * alpha + 255, q = v >= 0 ? v / 256 : -((-v + 255) / 256);
        out = static_cast<std::uint16_t>(out | (((d8 + q) & 0xff) >> (8 - bits)) << shift);
    }
    return out;
}

// SDL's own cursor (default_cursor.h: the Mac arrow, its hot spot its top-left corner), which SDL
// draws over the screen where the mouse is unless a program hides it, and with no mouse the mouse
// stays where it starts, the screen's top-left corner: black where its data and mask are set,
// white where only its mask is. Its colour at (X, Y), if it covers that pixel.
const std::uint16_t CURSOR_DATA[16] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7c00, 0x7e00, 0x7f00,
                                       0x7f80, 0x7c00, 0x6c00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};
const std::uint16_t CURSOR_MASK[16] = {0xc000, 0xe000, 0xf000, 0xf800, 0xfc00, 0xfe00, 0xff00, 0xff80,
                                       0xffc0, 0xffe0, 0xfe00, 0xef00, 0xcf00, 0x8780, 0x0780, 0x0300};

std::optional<std::uint16_t> cursorAt(int x, int y) {
    if (x < 0 || x >= 16 || y < 0 || y >= 16 || !(CURSOR_MASK[y] >> (15 - x) & 1)) {
        return std::nullopt;
    }
    return (CURSOR_DATA[y] >> (15 - x) & 1) ? rgb565(0, 0, 0) : rgb565(255, 255, 255);
}

// graywin at 8 bits: each row y is colour y * 255 / 240 of a palette running from white to black
// (entry i is 255 - i), which SDL maps onto the 16-bit screen; testalpha's rows run from black to
// white at the screen's 16 bits. Rows other than gradient's are the program's own.
int grayOfRow(int y, bool fromWhite) {
    const int index = y * 255 / HEIGHT;
    return fromWhite ? 255 - index : index;
}

bool rowsAreTheGradient(const Screen& s, bool fromWhite, int* unlike = nullptr,
                        const std::function<bool(int, int)>& skip = nullptr) {
    int differ = 0;
    for (int y = 0; y < s.height; ++y) {
        const int g = grayOfRow(y, fromWhite);
        for (int x = 0; x < s.width; ++x) {
            const std::optional<std::uint16_t> cursor = cursorAt(x, y);
            differ += !(skip && skip(x, y)) && rgb565(s.at(x, y)) != (cursor ? *cursor : rgb565(g, g, g));
        }
    }
    if (unlike) {
        *unlike = differ;
    }
    return s.width == WIDTH && s.height == HEIGHT && differ == 0;
}

// testsprite's screen: black, with the sprite (icon.bmp, its top-left pixel's colour transparent)
// drawn all over it, and SDL's cursor; whether every other pixel is black or a colour of the sprite, and whether one sprite,
// the last drawn, shows whole somewhere.
struct Sprites {
    int foreign = 0;
    bool wholeOne = false;
};

Sprites spritesOn(const Screen& s, const Bitmap& icon) {
    Sprites found;
    const int key = icon.at(0, 0);
    std::set<std::uint16_t> colours = {0};
    for (std::size_t i = 0; i < icon.palette.size(); ++i) {
        if (static_cast<int>(i) != key) {
            colours.insert(rgb565(icon.palette[i].r, icon.palette[i].g, icon.palette[i].b));
        }
    }
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const std::optional<std::uint16_t> cursor = cursorAt(x, y);
            found.foreign += cursor ? rgb565(s.at(x, y)) != *cursor : !colours.count(rgb565(s.at(x, y)));
        }
    }
    for (int y = 0; !found.wholeOne && y + icon.height <= s.height; ++y) {
        for (int x = 0; !found.wholeOne && x + icon.width <= s.width; ++x) {
            bool whole = true;
            for (int v = 0; whole && v < icon.height; ++v) {
                for (int u = 0; whole && u < icon.width; ++u) {
                    const int i = icon.at(u, v);
                    const Rgb& c = icon.palette[static_cast<std::size_t>(i)];
                    whole = i == key || rgb565(s.at(x + u, y + v)) == rgb565(c.r, c.g, c.b);
                }
            }
            found.wholeOne = whole;
        }
    }
    return found;
}

// testpalette's colours: the boat's palette (sail.bmp) and the 64 wave colours of its source, the
// rest of its 256 black; the entry nearest red pulses in red alone (SDL_MapRGB on a palette takes
// the nearest entry, the first of equals).
const Rgb WAVE_MAP[64] = {
    {0, 2, 103},     {0, 7, 110},     {0, 13, 117},    {0, 19, 125},    {0, 25, 133},    {0, 31, 141},
    {0, 37, 150},    {0, 43, 158},    {0, 49, 166},    {0, 55, 174},    {0, 61, 182},    {0, 67, 190},
    {0, 73, 198},    {0, 79, 206},    {0, 86, 214},    {0, 96, 220},    {5, 105, 224},   {12, 112, 226},
    {19, 120, 227},  {26, 128, 229},  {33, 135, 230},  {40, 143, 232},  {47, 150, 234},  {54, 158, 236},
    {61, 165, 238},  {68, 173, 239},  {75, 180, 241},  {82, 188, 242},  {89, 195, 244},  {96, 203, 246},
    {103, 210, 248}, {112, 218, 250}, {124, 224, 250}, {135, 226, 251}, {146, 229, 251}, {156, 231, 252},
    {167, 233, 252}, {178, 236, 252}, {189, 238, 252}, {200, 240, 252}, {211, 242, 252}, {222, 244, 252},
    {233, 247, 252}, {242, 249, 252}, {237, 250, 252}, {209, 251, 252}, {174, 251, 252}, {138, 252, 252},
    {102, 251, 252}, {63, 250, 252},  {24, 243, 252},  {7, 225, 252},   {4, 203, 252},   {3, 181, 252},
    {2, 158, 252},   {1, 136, 251},   {0, 111, 248},   {0, 82, 234},    {0, 63, 213},    {0, 50, 192},
    {0, 39, 172},    {0, 28, 152},    {0, 17, 132},    {0, 7, 114}};

struct Harbour {
    int waves = 0, boat = 0, foreign = 0;
};

Harbour harbourOn(const Screen& s, const Bitmap& sail) {
    std::vector<Rgb> palette = sail.palette;
    palette.insert(palette.end(), std::begin(WAVE_MAP), std::end(WAVE_MAP));
    palette.resize(256, Rgb{0, 0, 0});
    std::size_t red = 0;
    long nearest = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long d = (255L - palette[i].r) * (255 - palette[i].r) + 1L * palette[i].g * palette[i].g + 1L * palette[i].b * palette[i].b;
        if (nearest < 0 || d < nearest) {
            nearest = d;
            red = i;
        }
    }
    std::set<std::uint16_t> waves, boat;
    for (const Rgb& c : WAVE_MAP) {
        waves.insert(rgb565(c.r, c.g, c.b));
    }
    for (std::size_t i = 0; i < sail.palette.size(); ++i) {
        if (i != red) {
            boat.insert(rgb565(sail.palette[i].r, sail.palette[i].g, sail.palette[i].b));
        }
    }
    Harbour h;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            // On 8 bits SDL draws its cursor in the palette's entries nearest black and white, which
            // the program's own changes then colour.
            if (cursorAt(x, y)) {
                continue;
            }
            const std::uint16_t p = rgb565(s.at(x, y));
            const bool pulse = (p & 0x07ff) == (rgb565(0, palette[red].g, palette[red].b) & 0x07ff);
            h.waves += waves.count(p) > 0;
            h.boat += !waves.count(p) && (boat.count(p) > 0 || pulse);
            h.foreign += !waves.count(p) && !boat.count(p) && !pulse;
        }
    }
    return h;
}

// loopwave's recording (16-bit, its first channel) holds sample.wav, as sox decodes it at the
// recording's rate, over and over: it correlates with the whole file from where the sound begins,
// and again from the file's start one file later.
double correlation(const std::vector<double>& a, std::size_t at, const std::vector<double>& b, std::size_t from, std::size_t n) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[at + i], y = b[from + i];
        sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
    }
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 0;
}

// The card's sample.wav (MS ADPCM) decoded by sox, not SDL, at RATE: 16-bit mono samples.
std::vector<double> sampleWavAt(int rate) {
    const std::optional<std::string> file = onTheCard("sample.wav");
    EXPECT_TRUE(file.has_value()) << "no sample.wav on the card";
    TempDir dir;
    std::ofstream(dir.path() + "/sample.wav", std::ios::binary) << file.value_or("");
    const std::string decode = "sox '" + dir.path() + "/sample.wav' -t raw -e signed -b 16 -c 1 -r " + std::to_string(rate) +
                               " '" + dir.path() + "/sample.raw' 2>&1";
    EXPECT_EQ(std::system(decode.c_str()), 0) << decode;
    const std::string raw = readText(dir.path() + "/sample.raw");
    std::vector<double> samples;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8));
    }
    return samples;
}

void expectTheFileOverAndOver(const std::string& wav, const std::string& machine) {
    const std::optional<Recording> recording = readWav(wav);
    ASSERT_TRUE(recording.has_value()) << "no recording at " << wav;
    const std::vector<double> ref = sampleWavAt(recording->rate), rec(recording->samples.begin(), recording->samples.end());
    ASSERT_FALSE(ref.empty());
    auto firstLoud = [](const std::vector<double>& v) {
        double loudest = 0;
        for (double x : v) {
            loudest = std::max(loudest, std::abs(x));
        }
        return static_cast<std::size_t>(std::find_if(v.begin(), v.end(), [&](double x) { return std::abs(x) * 24 > loudest; }) - v.begin());
    };
    // Where the file's first quarter second of sound lies in the recording, to the sample.
    const std::size_t rate = static_cast<std::size_t>(recording->rate), sound = firstLoud(ref), heard = firstLoud(rec),
                      piece = rate / 4, n = ref.size();
    ASSERT_LT(sound + piece, n);
    std::size_t best = 0;
    double bestCorrelation = -1;
    for (std::size_t at = heard > rate / 10 ? heard - rate / 10 : 0; at < heard + rate / 10 && at + piece <= rec.size(); ++at) {
        const double c = correlation(rec, at, ref, sound, piece);
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = at;
        }
    }
    ASSERT_GE(best, sound) << "the sound begins before the file could have";
    const std::size_t start = best - sound;
    ASSERT_GE(rec.size(), start + n + rate / 2) << "the recording holds less than the file and half a second after it";
    const double once = correlation(rec, start, ref, 0, n);
    double again = -1;
    const std::size_t after = std::min(n, rec.size() - start - n - 4);
    for (std::size_t at = start + n - 4; at <= start + n + 4; ++at) {
        again = std::max(again, correlation(rec, at, ref, 0, after));
    }
    std::printf("report: SDL's loopwave on %s: the recording correlates %.4f with sample.wav, and %.4f from its start again\n",
                machine.c_str(), once, again);
    EXPECT_GE(once, 0.99) << "the recording is not sample.wav";
    EXPECT_GE(again, 0.99) << "sample.wav does not play again from its start";
}

// A program while it runs: the handheld, and where its part of the console starts.
struct Running {
    EmulatedHandheld& handheld;
    std::size_t from;
    std::string output() const { return lines(handheld.console().substr(from)); }
    // Whether it has ended: the menu is back.
    bool ended() const { return output().find("gp2xmenu: start ") != std::string::npos; }
};

// A program once the boot has ended: its lines on the console, the terminal the menu said was
// shown when it started it and when it was back, and the boot's sound.
struct Ran {
    std::string machine;
    std::string output;
    std::string shownBefore, shownAfter;
    std::string wav;
};

// A row: one of SDL's test programs, started by its launcher on the card (sdl-tests/NAME.gpe).
struct Program {
    const char* name;
    const char* program;      // what the launcher runs, as the accounting names it
    const char* checks;       // what the row checks, from the program's source
    int status;               // how it ends, as a shell shows its status
    milliseconds runs;        // how long it runs by itself, in the guest's time (0: until the test ends it)
    std::function<void(Running&)> during; // what the test waits for while it runs and how it ends it; none: it ends by itself
    std::function<void(const Ran&)> after;
};

// Ends the program with SIGNAL (its source's own way out) through the menu's watcher.
void endWith(Running& r, const std::string& request) {
    EXPECT_TRUE(r.handheld.request(request));
}

// Waits for the screen WANTED describes; on none in time, says what the last one was.
std::optional<Screen> waitForPicture(Running& r, const std::function<bool(const Screen&)>& wanted,
                                     const std::function<std::string(const Screen&)>& describe, milliseconds limit) {
    std::optional<Screen> last;
    bool ended = false;
    std::optional<Screen> seen = r.handheld.waitForScreen(
        [&](const Screen& s) {
            last = s;
            return wanted(s) || (ended = r.ended());
        },
        limit);
    if (ended) {
        seen.reset();
    }
    EXPECT_TRUE(seen.has_value()) << (ended ? "it ended" : "it still runs") << " and the picture never came; the last screen: "
                                  << (last ? describe(*last) : std::string("none")) << "\nconsole:\n"
                                  << r.output();
    return seen;
}

constexpr milliseconds PICTURE_LIMIT(30000);

// After the picture FIRST, one unlike it of which STILL holds: the program draws on. Nothing to wait
// for where the picture never came.
void expectItMoves(Running& r, const std::optional<Screen>& first, const std::function<bool(const Screen&)>& still,
                   const char* standing) {
    if (first) {
        EXPECT_TRUE(r.handheld.waitForScreen([&](const Screen& s) { return s.rgb != first->rgb && still(s); }, milliseconds(5000)))
            << standing;
    }
}

// One of the bitmaps of the tests' folder on the card.
std::optional<Bitmap> bitmapOnTheCard(const std::string& name) {
    const std::optional<std::string> file = onTheCard(name);
    return file ? readBmp(*file) : std::nullopt;
}

// The console programs: the library, its threads, semaphores, mutexes and timers.
const std::vector<Program> THREADS = {
    {"testver", "testver", "the version it was compiled with and the one it runs with are both 1.2.15", 0, milliseconds(0), nullptr,
     [](const Ran& ran) {
         const std::string& out = ran.output;
         expectLinesInOrder(out, {"Compiled with SDL 1.2 or newer", "Compiled version: 1.2.15", "Linked version: 1.2.15"});
     }},
    {"testplatform", "testplatform", "Linux, its types' sizes, little endian with correct byte swaps, and none of the x86 or PowerPC extensions", 0,
     milliseconds(0), nullptr,
     [](const Ran& ran) {
         const std::string& out = ran.output;
         expectLinesInOrder(out, {"This system is running Linux", "All data types are the expected size.",
                                  "Detected a little endian machine.", "Value 16 = 0xCDAB, swapped = 0xABCD",
                                  "Value 32 = 0xEFBEADDE, swapped = 0xDEADBEEF",
                                  "Value 64 = 0xEFBEADDECDAB3412, swapped = 0x1234ABCDDEADBEEF"});
         for (const char* feature : {"RDTSC", "MMX", "MMX Ext", "3DNow", "3DNow Ext", "SSE", "SSE2", "AltiVec"}) {
             expectLinesInOrder(out, {std::string(feature) + " not detected"});
         }
     }},
    {"testerror", "testerror", "a thread says it is alive once a second for 5 s, and each thread keeps its own error string", 0,
     milliseconds(5000), nullptr,
     [](const Ran& ran) {
         const std::string& out = ran.output;
         const int alive = count(out, "Thread '#1' is alive!");
         EXPECT_GE(alive, 4) << out;
         EXPECT_LE(alive, 6) << out;
         // The child's string names it by its own thread id, set in the child and read there.
         std::string child;
         EXPECT_TRUE(firstLine(out, "Child thread error string: Thread #1 \\([0-9]+\\) had a problem: nevermind", child)) << out;
         expectLinesInOrder(out, {"Waiting for thread #1", child, "Main thread error string: No worries"});
     }},
    {"testhread", "testhread", "a thread joined, a thread killed (it says no more), and SIGTERM handled while a third runs 5 s", 0,
     milliseconds(15000), nullptr,
     [](const Ran& ran) {
         const std::string& out = ran.output;
         expectLinesInOrder(out, {"Thread '#1' is alive!", "Waiting for thread #1", "Thread '#1' exiting!",
                                  "Thread '#2' is alive!", "Killing thread #2", "Killed with SIGTERM, waiting 5 seconds to exit",
                                  "Thread '#3' is alive!"});
         const std::size_t killed = out.find("Killing thread #2");
         EXPECT_EQ(out.find("Thread '#2' is alive!", killed == std::string::npos ? 0 : killed), std::string::npos)
             << "the killed thread went on:\n" << out;
         std::set<std::string> ids;
         for (int thread = 1; thread <= 3; ++thread) {
             std::string line;
             const std::optional<std::smatch> m = firstLine(out, "Started thread #" + std::to_string(thread) + ": My thread id is ([0-9]+)", line);
             EXPECT_TRUE(m.has_value()) << out;
             if (m) {
                 ids.insert((*m)[1]);
             }
         }
         EXPECT_EQ(ids.size(), 3u) << "three threads, each its own id:\n" << out;
     }},
    {"testsem", "testsem",
     "10 threads share a semaphore of 3: its value stays 0 to 3, each thread gets it, all end, and a 2 s timed wait lasts no less "
     "than the 1.9 s its source accepts",
     0, milliseconds(12000), nullptr,
     [](const Ran& ran) {
         const std::string& out = ran.output;
         expectLinesInOrder(out, {"Running 10 threads, semaphore value = 3", "Waiting for threads to finish",
                                  "Finished waiting for threads", "Waiting 2 seconds on semaphore"});
         // Its source says "Wait done." for 1.9 to 2.05 s, else how long. Longer is the host's load:
         // the emulated guest's clock is the host's, and a guest held up wakes late.
         std::string line;
         const std::optional<std::smatch> took = firstLine(out, "Wait took ([0-9]+) milliseconds", line);
         EXPECT_TRUE(count(out, "Wait done\\.") == 1 || (took && std::stoi((*took)[1]) > 1900)) << out;
         if (took) {
             std::printf("report: SDL's testsem on %s: the 2 s timed wait took %s ms\n", ran.machine.c_str(), (*took)[1].str().c_str());
         }
         const std::regex turn("Thread number ([0-9]) has (got|released) the semaphore \\(value = (-?[0-9]+)\\)!");
         std::set<std::string> got;
         int outside = 0;
         std::istringstream in(out);
         std::smatch m;
         for (std::string line; std::getline(in, line);) {
             if (std::regex_match(line, m, turn)) {
                 got.insert(m[1]);
                 outside += std::stoi(m[3]) < 0 || std::stoi(m[3]) > 3;
             }
         }
         EXPECT_EQ(got.size(), 10u) << out;
         EXPECT_EQ(outside, 0) << "the semaphore's value outside 0 to 3:\n" << out;
         EXPECT_EQ(count(out, "Thread number [0-9] exiting\\."), 10) << out;
     }},
    // Its ^C waits for the main process's next turn at the mutex, which its source says may starve;
    // SIGTERM reaches the handler the main one set in its first turn at once.
    {"testlock", "testlock",
     "7 processes take a mutex in turn, none working while another does; SIGTERM has the main one clean up, killing the rest, "
     "and exit 15",
     15, milliseconds(0),
     [](Running& r) {
         EXPECT_TRUE(eventually(
             [&] {
                 const std::string out = r.output();
                 std::string line;
                 const std::optional<std::smatch> main = firstLine(out, "Main thread: ([0-9]+)", line);
                 return main && count(out, "Process " + (*main)[1].str() + " ready to work") > 0 &&
                        count(out, "Process [0-9]+, done!") >= 3;
             },
             milliseconds(30000)))
             << r.output();
         endWith(r, "term");
     },
     [](const Ran& ran) {
         const std::string& out = ran.output;
         std::string line;
         const std::optional<std::smatch> main = firstLine(out, "Main thread: ([0-9]+)", line);
         ASSERT_TRUE(main.has_value()) << out;
         const std::string id = (*main)[1];
         EXPECT_GE(count(out, "Process [0-9]+ ready to work"), 7) << out;
         // The mutex: between one process's "working!" and its "done!", nobody else works.
         const std::regex turn("Process ([0-9]+), (working|done)!");
         std::string holder;
         int overlaps = 0;
         std::istringstream in(out);
         std::smatch m;
         for (std::string turnLine; std::getline(in, turnLine);) {
             if (!std::regex_match(turnLine, m, turn)) {
                 continue;
             }
             if (m[2] == "working") {
                 overlaps += !holder.empty();
                 holder = m[1];
             } else {
                 overlaps += holder != m[1];
                 holder.clear();
             }
         }
         EXPECT_EQ(overlaps, 0) << "two processes held the mutex at once:\n" << out;
         expectLinesInOrder(out, {"Process 0:  Cleaning up...", "Process " + id + ":  exiting"});
     }},
    {"testtimer", "testtimer",
     "a 1 ms timer ticks at the kernel's 10 ms tick, 1 to 3 of them; 100, 50 and 233 ms timers (240 at SDL's 10 ms) each fire no more "
     "often than that and at least half as often, and the removed one stops",
     0, milliseconds(25000), nullptr,
     [](const Ran& ran) {
         const std::string& out = ran.output;
         expectLinesInOrder(out, {"Waiting 10 seconds", "Testing multiple timers...", "Waiting 10 seconds",
                                  "Removing timer 1 and waiting 5 more seconds"});
         std::string line;
         const std::optional<std::smatch> resolution = firstLine(out, "Timer resolution: desired = 1 ms, actual = ([0-9.]+) ms", line);
         ASSERT_TRUE(resolution.has_value()) << out;
         const double actual = std::stod((*resolution)[1]);
         EXPECT_GE(actual, 10.0) << out;
         EXPECT_LE(actual, 30.0) << out;
         const std::size_t removed = out.find("Removing timer 1");
         ASSERT_NE(removed, std::string::npos);
         const std::string before = out.substr(0, removed), after = out.substr(removed);
         // SDL's timer thread looks every tick or two and fires a timer no sooner than its interval.
         // How late it fires follows how fast the guest runs, which on the emulator follows the host's
         // load: only half as often is a fault of the guest's time.
         for (const auto& [interval, param] : {std::pair{100, 1}, std::pair{50, 2}, std::pair{240, 3}}) {
             const std::string fires = "Timer " + std::to_string(interval) + " : param = " + std::to_string(param);
             const int fired = count(before, fires), later = count(after, fires);
             EXPECT_LE(fired, 10000 / interval + 1) << fires;
             EXPECT_GE(fired, 10000 / interval / 2) << fires;
             if (param == 1) {
                 EXPECT_EQ(later, 0) << "the removed timer fired";
             } else {
                 EXPECT_LE(later, 5000 / interval + 1) << fires;
                 EXPECT_GE(later, 5000 / interval / 2) << fires;
             }
         }
     }},
};

// How many bytes a second QEMU's recording WAV holds, from its header (written when it opens).
long bytesPerSecond(const std::string& wav) {
    std::ifstream in(wav, std::ios::binary);
    unsigned char header[44] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return in ? static_cast<long>(header[28] | header[29] << 8 | header[30] << 16 | static_cast<unsigned>(header[31]) << 24) : 0;
}

// The screen and the sound: fbcon on the handheld's screen driver, OSS on its sound driver.
std::vector<Program> screenAndSound() {
    return {
        {"testvidinfo", "testvidinfo",
         "fbcon on a 320 x 240 RGB565 screen, the modes the driver takes, and 150 kB of video memory (its smem_len)", 0,
         milliseconds(0), nullptr,
         [](const Ran& ran) {
             expectLinesInOrder(ran.output, {"Video driver: fbcon", "Current display: 320x240, 16 bits-per-pixel",
                                             "\tRed Mask = 0x0000f800", "\tGreen Mask = 0x000007e0", "\tBlue Mask = 0x0000001f",
                                             "Fullscreen video modes:", "\t320x240x16", "\t320x200x16",
                                             "Hardware surfaces are available (150K video memory)"});
             EXPECT_EQ(ran.output.find("accelerated"), std::string::npos) << ran.output;
         }},
        {"graywin", "graywin",
         "an 8-bit screen's gray palette down the screen, row by row from white to black, and SDL's cursor in its corner, "
         "exactly; SIGTERM ends it with 0",
         0, milliseconds(0),
         [](Running& r) {
             int unlike = 0;
             waitForPicture(
                 r, [&](const Screen& s) { return rowsAreTheGradient(s, true, &unlike); },
                 [&](const Screen& s) {
                     return std::to_string(s.width) + " x " + std::to_string(s.height) + ", " + std::to_string(unlike) +
                            " pixels off the gradient";
                 },
                 PICTURE_LIMIT);
             endWith(r, "term");
         },
         [](const Ran& ran) { expectLinesInOrder(ran.output, {"Screen is in windowed mode"}); }},
        {"testsprite", "testsprite",
         "100 sprites of icon.bmp on black at 16 bits, in its colours alone, the last drawn whole, moving, and SDL's cursor; "
         "SIGTERM ends it with its frame rate",
         0, milliseconds(0),
         [](Running& r) {
             const std::optional<Bitmap> icon = bitmapOnTheCard("icon.bmp");
             ASSERT_TRUE(icon.has_value()) << "no icon.bmp on the card";
             Sprites seen;
             const std::optional<Screen> first = waitForPicture(
                 r,
                 [&](const Screen& s) {
                     seen = spritesOn(s, *icon);
                     return s.width == WIDTH && seen.foreign == 0 && seen.wholeOne;
                 },
                 [&](const Screen&) {
                     return std::to_string(seen.foreign) + " pixels neither black nor the sprite's, " + (seen.wholeOne ? "a" : "no") +
                            " whole sprite";
                 },
                 PICTURE_LIMIT);
             expectItMoves(r, first, [](const Screen&) { return true; }, "the sprites stand still");
             endWith(r, "term");
         },
         [](const Ran& ran) {
             expectLinesInOrder(ran.output, {"Screen is at 16 bits per pixel", "Screen is in system memory", "Sprite is in system memory",
                                             "Sprite blit uses RLE acceleration"});
             EXPECT_EQ(count(ran.output, "[0-9]+\\.[0-9]{2} frames per second"), 1) << ran.output;
         }},
        {"testalpha", "testalpha",
         "the gradient from black at 16 bits and SDL's cursor, exactly, and icon.bmp at its middle blended over it as SDL blends a "
         "surface's alpha, to the bit, the alpha fading; SIGTERM ends it with 0",
         0, milliseconds(0),
         [](Running& r) {
             const std::optional<Bitmap> icon = bitmapOnTheCard("icon.bmp");
             ASSERT_TRUE(icon.has_value()) << "no icon.bmp on the card";
             // The sprite starts centred and, with no mouse to attract it, stays there.
             const int left = (WIDTH - icon->width) / 2, top = (HEIGHT - icon->height) / 2;
             auto inSprite = [&](int x, int y) { return x >= left && x < left + icon->width && y >= top && y < top + icon->height; };
             // The alpha whose blend the sprite's pixels all are, seen while it shows (it fades out to
             // nothing and in again); none where there is no such alpha.
             auto alphaOf = [&](const Screen& s) -> std::optional<int> {
                 for (int alpha = 255; alpha >= 64; --alpha) {
                     bool all = true;
                     for (int v = 0; all && v < icon->height; ++v) {
                         const int g = grayOfRow(top + v, false);
                         for (int u = 0; all && u < icon->width; ++u) {
                             const Rgb& c = icon->palette[static_cast<std::size_t>(icon->at(u, v))];
                             const std::uint16_t bg = rgb565(g, g, g),
                                                 want = icon->at(u, v) == icon->at(0, 0) ? bg : blend565(rgb565(c.r, c.g, c.b), bg, alpha);
                             all = rgb565(s.at(left + u, top + v)) == want;
                         }
                     }
                     if (all) {
                         return alpha;
                     }
                 }
                 return std::nullopt;
             };
             int unlike = 0;
             std::optional<int> alpha;
             const std::optional<Screen> first = waitForPicture(
                 r, [&](const Screen& s) { return rowsAreTheGradient(s, false, &unlike, inSprite) && (alpha = alphaOf(s)); },
                 [&](const Screen&) {
                     return std::to_string(unlike) + " pixels off the gradient around the sprite, which is " +
                            (alpha ? "blended" : "no blend of alpha 64 or more");
                 },
                 PICTURE_LIMIT);
             if (first) {
                 std::optional<int> later;
                 EXPECT_TRUE(r.handheld.waitForScreen([&](const Screen& s) { return (later = alphaOf(s)) && *later != *alpha; },
                                                      milliseconds(10000)))
                     << "the sprite does not fade from its alpha " << *alpha;
             }
             endWith(r, "term");
         },
         [](const Ran& ran) {
             expectLinesInOrder(ran.output, {"Screen is at 16 bits per pixel", "Screen is in system memory", "Sprite is in system memory",
                                             "Sprite blit dosn't uses hardware alpha acceleration"});
         }},
        {"testpalette", "testpalette",
         "as its source stands it asks for 640 x 480 at 8 bits, which the 320 x 240 screen has not: it says so and ends with 1", 1,
         milliseconds(0), nullptr,
         [](const Ran& ran) {
             expectLinesInOrder(ran.output, {"error setting 640x480 8bpp indexed mode: No video mode large enough for 640x480"});
         }},
        {"testpalette320", "testpalette320",
         "at 320 x 240: the waves in its 64 colours and the boats in sail.bmp's, the palette cycling; SIGTERM fades it out and it "
         "says its frames",
         0, milliseconds(0),
         [](Running& r) {
             const std::optional<Bitmap> sail = bitmapOnTheCard("sail.bmp");
             ASSERT_TRUE(sail.has_value()) << "no sail.bmp on the card";
             // Faded in, every pixel is a wave's colour or a boat's, and the waves fill most of the screen.
             Harbour h;
             const std::optional<Screen> first = waitForPicture(
                 r,
                 [&](const Screen& s) {
                     h = harbourOn(s, *sail);
                     return s.width == WIDTH && h.foreign == 0 && h.waves > WIDTH * HEIGHT / 2 && h.boat > 0;
                 },
                 [&](const Screen&) {
                     return std::to_string(h.waves) + " wave pixels, " + std::to_string(h.boat) + " a boat's, " +
                            std::to_string(h.foreign) + " neither";
                 },
                 PICTURE_LIMIT);
             expectItMoves(r, first, [&](const Screen& s) { return harbourOn(s, *sail).foreign == 0; }, "the palette does not cycle");
             endWith(r, "term");
         },
         [](const Ran& ran) { EXPECT_EQ(count(ran.output, "[0-9]+ frames, [0-9.]+ fps"), 1) << ran.output; }},
        {"loopwave", "loopwave",
         "OSS plays sample.wav (MS ADPCM, decoded by SDL) over and over: the recording correlates with the file as sox decodes "
         "it, then again from its start",
         0, milliseconds(0),
         [](Running& r) {
             EXPECT_TRUE(eventually([&] { return count(r.output(), "Using audio driver: dsp") == 1; }, milliseconds(30000))) << r.output();
             // The whole file and a second more once it began, as the recording grows with the sound the
             // guest plays.
             constexpr int RATE = 22050;
             const double seconds = static_cast<double>(sampleWavAt(RATE).size()) / RATE + 1;
             struct stat at {};
             const long began = stat(r.handheld.wavPath().c_str(), &at) == 0 ? at.st_size : 0,
                        wanted = static_cast<long>(seconds * bytesPerSecond(r.handheld.wavPath()));
             EXPECT_TRUE(eventually([&] { return stat(r.handheld.wavPath().c_str(), &at) == 0 && at.st_size - began > wanted; },
                                    milliseconds(120000)))
                 << "the recording does not grow to " << seconds << " s: " << at.st_size - began << " bytes of " << wanted;
             endWith(r, "term");
         },
         [](const Ran& ran) {
             expectLinesInOrder(ran.output, {"Using audio driver: dsp"});
             expectTheFileOverAndOver(ran.wav, ran.machine);
         }},
        // Last in its boot: it leaves its terminal as the next program would not want it.
        {"testsprite-flip", "testsprite",
         "a double buffer in video memory (-hw -flip): the screen driver takes a yres_virtual of 480 for its 150 kB, so SDL's back "
         "buffer lies past what it mapped; clearing it faults, and clearing it again in SDL's parachute: SIGSEGV before a line of its "
         "own, its terminal left shown and locked",
         139, milliseconds(0), nullptr,
         [](const Ran& ran) {
             EXPECT_EQ(ran.output.find("Screen is at"), std::string::npos) << ran.output;
             EXPECT_NE(ran.shownAfter, ran.shownBefore) << "SDL never gave the terminal back:\n" << ran.output;
         }},
    };
}

// A boot on one machine running one group of rows, a program a start of the menu.
struct SdlCase {
    const char* name;
    Machine machine;
    const char* group;
};

std::ostream& operator<<(std::ostream& os, const SdlCase& c) { return os << c.name; }

std::vector<Program> groupOf(const std::string& name) { return name == "threads" ? THREADS : screenAndSound(); }

class SdlPrograms : public OnTheCasesBoard<SdlCase> {
protected:
    void SetUp() override {
        OnTheCasesBoard<SdlCase>::SetUp();
        if (!IsSkipped() && !onTheCard("testver.gpe")) {
            GTEST_SKIP() << "no SDL test programs on the GP2X board's card in " CHARGE_EMULATOR
                            " (tools/test.sh puts them there: emulated-handheld.sh make ... --gp2x PREFIX --sdl)";
        }
    }
};

// The terminal a start of the menu says is shown.
std::string shownIn(const std::string& start) {
    std::smatch m;
    return std::regex_search(start, m, std::regex("; (\\S+) shown;")) ? m[1].str() : "?";
}

// A line of the console after its first FROM characters: where it begins and ends, and its text.
struct Line {
    std::size_t begin, end;
    std::string text;
};

std::optional<Line> lineOnTheConsole(EmulatedHandheld& handheld, const std::string& line, std::size_t from, milliseconds limit) {
    std::optional<Line> found;
    eventually(
        [&] {
            const std::string text = handheld.console();
            std::smatch m;
            if (from <= text.size() &&
                std::regex_search(text.cbegin() + static_cast<long>(from), text.cend(), m, std::regex(line + "\r?\n"))) {
                const std::size_t begin = from + static_cast<std::size_t>(m.position(0));
                found = Line{begin, begin + static_cast<std::size_t>(m.length(0)), m[0].str()};
            }
            return found.has_value();
        },
        limit);
    return found;
}

TEST_P(SdlPrograms, EachRunsFromTheCardAndDoesWhatItsSourceSays) {
    const std::vector<Program> programs = groupOf(GetParam().group);
    const Machine& m = GetParam().machine;
    std::string machine = m.model;
    std::transform(machine.begin(), machine.end(), machine.begin(), ::toupper);
    machine += std::string(" with ") + (std::string(m.kernel) == "maker" ? "the maker's" : "Open2x's") + " kernel";
    Boot how = bootOn(m);
    how.logUnimplemented = true;
    for (const Program& p : programs) {
        how.run += (how.run.empty() ? "sdl-tests/" : ",sdl-tests/") + std::string(p.name) + ".gpe";
    }
    auto handheld = boot(how, false);
    ASSERT_TRUE(handheld->ready()) << handheld->qemuLog();
    std::vector<Ran> ran(programs.size());
    std::size_t booted = 0; // how much QEMU had logged of unimplemented accesses when the first program started
    std::optional<Line> menu = lineOnTheConsole(*handheld, "gp2xmenu: start 1;[^\r\n]*", 0, BOOT_LIMIT);
    ASSERT_TRUE(menu.has_value()) << "the menu did not start; console:\n" << handheld->console();
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Program& p = programs[i];
        SCOPED_TRACE(std::string(p.name) + ": " + p.checks);
        const std::optional<Line> started =
            lineOnTheConsole(*handheld, "gp2xmenu: starting [^\r\n]*/sdl-tests/" + std::string(p.name) + "\\.gpe", menu->end, EXIT_LIMIT);
        ASSERT_TRUE(started.has_value()) << "the menu did not start " << p.name << "; console:\n" << handheld->console();
        if (i == 0) {
            booted = handheld->unimplementedLog().value_or("").size();
        }
        Running running{*handheld, started->end};
        if (p.during) {
            p.during(running);
        }
        const std::optional<Line> back = lineOnTheConsole(*handheld, "gp2xmenu: start " + std::to_string(i + 2) + ";[^\r\n]*",
                                                     started->end, 3 * p.runs + EXIT_LIMIT);
        ASSERT_TRUE(back.has_value()) << p.name << " did not end, or the menu did not come back; console:\n" << handheld->console();
        ran[i].output = lines(handheld->console().substr(started->end, back->begin - started->end));
        ran[i].shownBefore = shownIn(menu->text);
        ran[i].shownAfter = shownIn(back->text);
        ran[i].wav = handheld->wavPath();
        ran[i].machine = machine;
        menu = back;
    }
    const std::optional<Ending> ending = handheld->waitForEnd(EXIT_LIMIT);
    ASSERT_TRUE(ending.has_value()) << "the emulated handheld did not end; console:\n" << handheld->console();
    std::printf("report: SDL's tests on the %s: %zu programs (%s) in one boot of %.1f s\n", machine.c_str(), programs.size(),
                GetParam().group, static_cast<double>(handheld->sinceStart().count()) / 1000);
    // How each program ended, by the kernel's accounting, in the order they ran.
    const std::string console = handheld->console();
    std::map<std::string, std::vector<int>> statuses;
    const std::regex pattern("gp2xmenu: (\\S+) ended with status ([0-9]+)");
         for (auto m = std::sregex_iterator(console.begin(), console.end(), pattern);
         m != std::sregex_iterator(); ++m) {
        statuses[(*m)[1]].push_back(std::stoi((*m)[2]));
    }
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Program& p = programs[i];
        SCOPED_TRACE(std::string(p.name) + ": " + p.checks);
        const std::vector<int>& ends = statuses[p.program];
        const std::size_t which = seen[p.program]++;
        EXPECT_LT(which, ends.size()) << "no end of " << p.program << " in the accounting; console:\n" << console;
        if (which < ends.size()) {
            EXPECT_EQ(ends[which], p.status) << ran[i].output;
        }
        p.after(ran[i]);
    }
    // What the programs reached that no device of the board models, the boot's own aside (its
    // kernels' checks are the climb's).
    const std::optional<std::string> log = handheld->unimplementedLog();
    ASSERT_TRUE(log.has_value()) << "QEMU wrote no log of unimplemented accesses";
    const std::string programsLog = log->substr(std::min(booted, log->size()));
    EXPECT_EQ(count(programsLog, ".*unimplemented.*"), 0) << "accesses no device of the board models:\n" << programsLog.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Machines, SdlPrograms,
                         ::testing::Values(SdlCase{"f100_open2x_threads", F100_OPEN2X, "threads"},
                                           SdlCase{"f100_open2x_screen_and_sound", F100_OPEN2X, "screen"},
                                           SdlCase{"f200_open2x_threads", F200_OPEN2X, "threads"},
                                           SdlCase{"f200_open2x_screen_and_sound", F200_OPEN2X, "screen"},
                                           SdlCase{"f100_maker_threads", F100_MAKER, "threads"},
                                           SdlCase{"f100_maker_screen_and_sound", F100_MAKER, "screen"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
