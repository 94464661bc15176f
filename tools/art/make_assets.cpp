// make_assets: draws the game's images, the launcher's icon and synthesises the game's sounds, byte
// for byte the same every run.
// Usage: make_assets DATA_DIR ICON   (writes DATA_DIR/images/*.tga, DATA_DIR/sounds/*.wav and the
//        32 x 32 PNG ICON; from the repository's root: build/make_assets data gp2x/charge.png)
//        make_assets --icons DIR      (the desktop menu's icons: DIR/NxN/apps/charge.png for each
//        size a menu shows; the build makes them for installing)
//        make_assets --window-icon FILE  (the same lamp as C++ for the game's window, its icon at
//        16, 32 and 48 pixels; the desktop build makes it for compiling)
//
// Integer arithmetic only, so the output does not depend on a maths library.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

constexpr Rgb MAGENTA{255, 0, 255}; // the library's transparent colour

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

class Image {
public:
    Image(int w, int h, Rgb fill) : w_(w), h_(h), px_(index(0, h), fill) {}
    void set(int x, int y, Rgb c) { px_[index(x, y)] = c; }
    Rgb at(int x, int y) const { return px_[index(x, y)]; }
    int width() const { return w_; }
    int height() const { return h_; }

    // SIZE x SIZE, each pixel the nearest of this one's: the lamp's edges stay crisp and its
    // transparent magenta stays whole.
    Image scaled(int size) const {
        Image out(size, size, MAGENTA);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                out.set(x, y, px_[index(x * w_ / size, y * h_ / size)]);
            }
        }
        return out;
    }

    // Uncompressed true-colour Targa, rows stored bottom-up.
    bool save(const std::string& path) const {
        std::vector<std::uint8_t> out(18, 0);
        out[2] = 2;
        out[12] = static_cast<std::uint8_t>(w_ & 0xFF);
        out[13] = static_cast<std::uint8_t>(w_ >> 8);
        out[14] = static_cast<std::uint8_t>(h_ & 0xFF);
        out[15] = static_cast<std::uint8_t>(h_ >> 8);
        out[16] = 24;
        for (int y = h_ - 1; y >= 0; --y) {
            for (int x = 0; x < w_; ++x) {
                const Rgb& c = px_[index(x, y)];
                out.push_back(static_cast<std::uint8_t>(c.b));
                out.push_back(static_cast<std::uint8_t>(c.g));
                out.push_back(static_cast<std::uint8_t>(c.r));
            }
        }
        return writeFile(path, out);
    }

    // Non-interlaced 8-bit RGBA PNG, magenta transparent, its pixels in stored (uncompressed)
    // deflate blocks: no compressor needed.
    bool savePng(const std::string& path) const {
        std::vector<std::uint8_t> raw;
        for (int y = 0; y < h_; ++y) {
            raw.push_back(0); // no filter
            for (int x = 0; x < w_; ++x) {
                const Rgb& c = px_[index(x, y)];
                const bool clear = c.r == MAGENTA.r && c.g == MAGENTA.g && c.b == MAGENTA.b;
                for (int v : {clear ? 0 : c.r, clear ? 0 : c.g, clear ? 0 : c.b, clear ? 0 : 255}) {
                    raw.push_back(static_cast<std::uint8_t>(v));
                }
            }
        }
        std::vector<std::uint8_t> zlib = {0x78, 0x01};
        for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
            const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
            zlib.push_back(at + n == raw.size() ? 1 : 0);
            for (std::size_t v : {n, n ^ 0xFFFF}) {
                zlib.push_back(static_cast<std::uint8_t>(v & 0xFF));
                zlib.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                        raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        std::uint32_t a = 1, b = 0;
        for (std::uint8_t v : raw) {
            a = (a + v) % 65521;
            b = (b + a) % 65521;
        }
        appendBigEndian(zlib, b << 16 | a);
        std::vector<std::uint8_t> header;
        appendBigEndian(header, static_cast<std::uint32_t>(w_));
        appendBigEndian(header, static_cast<std::uint32_t>(h_));
        header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace
        std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        appendChunk(out, "IHDR", header);
        appendChunk(out, "IDAT", zlib);
        appendChunk(out, "IEND", {});
        return writeFile(path, out);
    }

private:
    static void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    static void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
        appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = start; i < out.size(); ++i) {
            crc ^= out[i];
            for (int k = 0; k < 8; ++k) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        appendBigEndian(out, crc ^ 0xFFFFFFFFu);
    }

    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x);
    }

    int w_, h_;
    std::vector<Rgb> px_;
};

int mix(int a, int b, int t, int range) { return a + (b - a) * t / range; }

Rgb mix(Rgb a, Rgb b, int t, int range) {
    return {mix(a.r, b.r, t, range), mix(a.g, b.g, t, range), mix(a.b, b.b, t, range)};
}

// A pale sky over a sandy staircase under the lamps; everything stays light
// so black text reads anywhere.
Image background() {
    constexpr int W = 320, H = 240, STEP = 32;
    const Rgb skyTop{214, 232, 246}, skyBottom{246, 244, 232};
    const Rgb stairTop{238, 222, 188}, stairBottom{222, 204, 166}, edge{205, 186, 146};
    Image img(W, H, skyTop);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int column = x / STEP;
            const int stairTopY = H - STEP * column;
            Rgb c = mix(skyTop, skyBottom, y, H - 1);
            if (column >= 1 && column <= 6 && y >= stairTopY) {
                c = (y < stairTopY + 2 || x % STEP < 2) ? edge
                                                        : mix(stairTop, stairBottom, y - stairTopY, H);
            }
            img.set(x, y, c);
        }
    }
    return img;
}

// The lamps tell lit from unlit by brightness and by form, not by hue alone, so that players who
// cannot tell red from green read them too: the lit lamp is a glowing green disc with a white ring
// and a white star-shaped glint, the unlit one a flat, dark, dull red disc. Both sit in the same
// dark rim on magenta, which keeps them apart from the light background.
constexpr int LAMP_SIZE = 32, CENTRE2 = 31; // centre at (15.5, 15.5), in half pixels
constexpr int RIM = 14 * 14 * 4, BODY = 12 * 12 * 4, RING = 21 * 21; // radii 14, 12, 10.5

// Squared distance from the lamp's centre, in half pixels; beyond RIM is transparent.
int centreDistance2(int x, int y) {
    const int dx = 2 * x - CENTRE2, dy = 2 * y - CENTRE2;
    return dx * dx + dy * dy;
}

Image lampRim() {
    const Rgb rim{28, 30, 28};
    Image img(LAMP_SIZE, LAMP_SIZE, MAGENTA);
    for (int y = 0; y < LAMP_SIZE; ++y) {
        for (int x = 0; x < LAMP_SIZE; ++x) {
            if (centreDistance2(x, y) <= RIM) {
                img.set(x, y, rim);
            }
        }
    }
    return img;
}

Image litLamp() {
    const Rgb white{255, 255, 255}, ring{232, 255, 232}, core{170, 255, 170}, edge{60, 225, 80};
    Image img = lampRim();
    for (int y = 0; y < LAMP_SIZE; ++y) {
        for (int x = 0; x < LAMP_SIZE; ++x) {
            const int d2 = centreDistance2(x, y);
            if (d2 <= RING) {
                img.set(x, y, mix(core, edge, d2, RING));
            } else if (d2 <= BODY) {
                img.set(x, y, ring);
            }
        }
    }
    // The glint: a four-pointed star at the upper left.
    for (int i = -4; i <= 4; ++i) {
        for (int j = -1; j <= 1; ++j) {
            img.set(10 + i, 10 + j, white);
            img.set(10 + j, 10 + i, white);
        }
    }
    return img;
}

Image unlitLamp() {
    const Rgb dullRed{118, 30, 26};
    Image img = lampRim();
    for (int y = 0; y < LAMP_SIZE; ++y) {
        for (int x = 0; x < LAMP_SIZE; ++x) {
            if (centreDistance2(x, y) <= BODY) {
                img.set(x, y, dullRed);
            }
        }
    }
    return img;
}

// 16-bit mono PCM.
class Sound {
public:
    static constexpr int RATE = 22050;
    void add(std::int32_t sample) {
        if (sample > 32767) sample = 32767;
        if (sample < -32768) sample = -32768;
        samples_.push_back(static_cast<std::int16_t>(sample));
    }

    bool save(const std::string& path) const {
        std::vector<std::uint8_t> out;
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        auto u16 = [&](std::uint32_t v) {
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples_.size() * 2);
        tag("RIFF");
        u32(36 + dataBytes);
        tag("WAVE");
        tag("fmt ");
        u32(16);
        u16(1); // PCM
        u16(1); // mono
        u32(RATE);
        u32(RATE * 2);
        u16(2);
        u16(16);
        tag("data");
        u32(dataBytes);
        for (std::int16_t s : samples_) u16(static_cast<std::uint16_t>(s));
        return writeFile(path, out);
    }

private:
    std::vector<std::int16_t> samples_;
};

// Triangle wave from a 32-bit phase accumulator, amplitude +-amp.
std::int32_t triangle(std::uint32_t phase, std::int32_t amp) {
    const std::int32_t p = static_cast<std::int32_t>(phase >> 16); // 0..65535
    const std::int32_t tri = p < 32768 ? p * 2 - 32768 : (65535 - p) * 2 - 32768;
    return tri * amp / 32768;
}

std::uint32_t phaseStep(int hz) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hz) << 32) / Sound::RATE);
}

// A short woodblock-like tick: a falling square burst, about 60 ms.
Sound changeTick() {
    Sound s;
    const int length = Sound::RATE * 60 / 1000;
    std::uint32_t phase = 0;
    for (int i = 0; i < length; ++i) {
        const int hz = 1800 - 900 * i / length;
        phase += phaseStep(hz);
        const std::int32_t env = 14000 * (length - i) / length * (length - i) / length;
        s.add((phase >> 31) ? env : -env);
    }
    return s;
}

// A rising C major arpeggio with a held top note, about one second.
Sound fanfare() {
    struct Note {
        int hz;
        int ms;
    };
    const Note notes[] = {{523, 150}, {659, 150}, {784, 150}, {1047, 550}};
    Sound s;
    std::uint32_t phase = 0, octave = 0;
    for (const Note& n : notes) {
        const int length = Sound::RATE * n.ms / 1000;
        const int attack = Sound::RATE * 8 / 1000;
        for (int i = 0; i < length; ++i) {
            phase += phaseStep(n.hz);
            octave += phaseStep(2 * n.hz);
            std::int32_t env = 12000;
            if (i < attack) {
                env = env * i / attack;
            } else {
                env = env * (2 * length - i) / (2 * length); // slight decay per note
            }
            if (i > length - attack) {
                env = env * (length - i) / attack;
            }
            s.add(triangle(phase, env) + triangle(octave, env / 3));
        }
    }
    return s;
}

bool isMagenta(Rgb c) { return c.r == MAGENTA.r && c.g == MAGENTA.g && c.b == MAGENTA.b; }

// The window's icons as a C++98 header for the desktop side: every size as X's _NET_WM_ICON takes
// them, width, height, then one ARGB pixel a long, rows from the top; magenta is transparent.
bool saveWindowIcon(const std::string& path, const std::vector<Image>& sizes) {
    std::string out = "// Made by make_assets --window-icon from the lamp the game draws: not to be edited.\n"
                      "static const unsigned long WINDOW_ICON[] = {\n";
    char text[64];
    for (const Image& img : sizes) {
        std::snprintf(text, sizeof text, "    %d, %d,\n", img.width(), img.height());
        out += text;
        for (int y = 0; y < img.height(); ++y) {
            out += "   ";
            for (int x = 0; x < img.width(); ++x) {
                const Rgb c = img.at(x, y);
                std::snprintf(text, sizeof text, " 0x%08lxUL,",
                              isMagenta(c) ? 0ul : 0xFF000000ul | static_cast<unsigned long>(c.r << 16 | c.g << 8 | c.b));
                out += text;
            }
            out += "\n";
        }
    }
    out += "};\n";
    return writeFile(path, std::vector<std::uint8_t>(out.begin(), out.end()));
}

} // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: make_assets DATA_DIR ICON: writes the game's art and sounds into DATA_DIR/images "
                         "and DATA_DIR/sounds, and the launcher's 32 x 32 icon as ICON (from the repository's root: "
                         "build/make_assets data gp2x/charge.png); make_assets --icons DIR writes the desktop "
                         "menu's icons as DIR/NxN/apps/charge.png; make_assets --window-icon FILE writes the "
                         "window's icons as the C++ header FILE\n";
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--icons") {
        // The icon theme's usual sizes for a menu; the lamp is drawn at 32.
        for (int size : {16, 24, 32, 48, 64, 128}) {
            const std::string name = std::to_string(size) + "x" + std::to_string(size);
            if (!litLamp().scaled(size).savePng(std::string(argv[2]) + "/" + name + "/apps/charge.png")) {
                return 1;
            }
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--window-icon") {
        // The sizes a title bar, a task bar and a switcher show.
        std::vector<Image> sizes;
        for (int size : {16, 32, 48}) {
            sizes.push_back(litLamp().scaled(size));
        }
        return saveWindowIcon(argv[2], sizes) ? 0 : 1;
    }
    if (argc != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string dir = argv[1];
    // The icon is the lit lamp, as the launcher's menu shows it beside the game's name.
    const bool ok = litLamp().savePng(argv[2]) && background().save(dir + "/images/background.tga") &&
                    litLamp().save(dir + "/images/green.tga") &&
                    unlitLamp().save(dir + "/images/red.tga") &&
                    changeTick().save(dir + "/sounds/change.wav") &&
                    fanfare().save(dir + "/sounds/fanfare.wav");
    return ok ? 0 : 1;
}
