// The game's WAV reader on the real library: every format editors save, made by sox and by hand,
// plays at the pitch and for the length of the 16-bit original; everything else is refused saying
// what it is and what sox is to be given for a file the game plays.
#include "wav_load.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "recorded_sound.h"
#include "test_env.h"
#include "wav_writer.h"

namespace {

void startLibrary() {
    static const bool started = [] {
        install_allegro(SYSTEM_NONE, &errno, std::atexit);
        return true;
    }();
    (void)started;
}

struct Loaded {
    SAMPLE* sound = nullptr;
    std::string problem; // empty when it loaded
    std::string convert; // what sox is to be given; empty for nothing
    ~Loaded() { destroy_sample(sound); }
};

void loadFile(const std::string& path, Loaded& out) {
    startLibrary();
    char why[192];
    const char* convert = nullptr;
    const char* problem = loadWavFile(path.c_str(), &out.sound, &convert, why, sizeof why);
    out.problem = problem ? problem : "";
    out.convert = convert ? convert : "";
}

// The first channel as the library plays it, as signed 16-bit samples.
Recording played(const SAMPLE* s, int channel = 0) {
    Recording r;
    r.rate = s->freq;
    const int channels = s->stereo ? 2 : 1;
    for (unsigned long i = 0; i < s->len; ++i) {
        const unsigned long at = i * channels + channel;
        r.samples.push_back(s->bits == 8 ? (static_cast<const std::uint8_t*>(s->data)[at] - 128) * 256
                                         : static_cast<std::int16_t>(static_cast<const std::uint16_t*>(s->data)[at] ^ 0x8000));
    }
    return r;
}

// A sound's pitch and length, as the emulator tests measure what the handheld plays.
struct Heard {
    int hz = 0;
    double audibleMs = 0;
    double lengthMs = 0;
};

Heard heard(const Recording& r) {
    Heard h;
    const std::vector<Sound> sounds = soundsIn(r);
    if (sounds.size() != 1) {
        return h;
    }
    const std::vector<int> samples = samplesOf(r, sounds[0]);
    h.hz = dominantHz(samples, r.rate);
    h.audibleMs = audibleMs(samples, r.rate);
    h.lengthMs = 1000.0 * static_cast<double>(r.samples.size()) / r.rate;
    return h;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// What a WAV's first format chunk says: its tag (0xFFFE extensible), channels, rate and bits.
std::string formatOf(const Bytes& file) {
    if (file.size() < 36) {
        return "?";
    }
    auto u16 = [&](std::size_t at) { return file[at] | file[at + 1] << 8; };
    const unsigned rate = u16(24) | static_cast<unsigned>(u16(26)) << 16;
    return std::to_string(u16(20)) + "/" + std::to_string(u16(22)) + "/" + std::to_string(rate) + "/" + std::to_string(u16(34));
}

const int ORIGINAL_HZ = 660;

// sox's own files from a 16-bit original, as an editor saves them (sox's default among them, the
// issue's `synth` file): each plays at the original's pitch and for its length, at its own rate.
TEST(WavReader, SoxsFilesPlayAtThePitchAndLengthOfThe16BitOriginal) {
    if (!run("command -v sox >/dev/null")) {
        GTEST_SKIP() << "no sox (tools/setup.sh test installs it)";
    }
    TempDir dir;
    const std::string original = dir.path() + "/original.wav";
    ASSERT_TRUE(run("sox -n -r 22050 -b 16 -c 1 " + original + " synth 0.25 sine " + std::to_string(ORIGINAL_HZ) +
                    " vol 0.75"));
    Loaded reference;
    loadFile(original, reference);
    ASSERT_EQ(reference.problem, "");
    const Heard truth = heard(played(reference.sound));
    ASSERT_NEAR(truth.hz, ORIGINAL_HZ, 2);
    ASSERT_NEAR(truth.lengthMs, 250, 1);
    const struct {
        const char* name;
        std::string command; // makes OUT
        std::string format;  // as formatOf says, so that the row is what its name says
        int rate;
    } saves[] = {
        {"pcm_8", "sox " + original + " -b 8 OUT", "1/1/22050/8", 22050},
        {"pcm_24_extensible", "sox " + original + " -b 24 OUT", "65534/1/22050/24", 22050},
        {"pcm_32_extensible", "sox " + original + " -b 32 OUT", "65534/1/22050/32", 22050},
        {"float_32", "sox " + original + " -e floating-point -b 32 OUT", "3/1/22050/32", 22050},
        {"stereo_16", "sox " + original + " -c 2 OUT", "1/2/22050/16", 22050},
        {"rate_8000", "sox " + original + " -r 8000 OUT", "1/1/8000/16", 8000},
        {"rate_44100_float", "sox " + original + " -r 44100 -e floating-point -b 32 OUT", "3/1/44100/32", 44100},
        {"rate_96000_stereo_24", "sox " + original + " -r 96000 -c 2 -b 24 OUT", "65534/2/96000/24", 96000},
        {"sox_default_synth", "sox -n OUT synth 0.25 sine " + std::to_string(ORIGINAL_HZ) + " vol 0.75", "65534/1/48000/32",
         48000},
    };
    for (const auto& save : saves) {
        const std::string path = dir.path() + "/" + save.name + ".wav";
        std::string command = save.command;
        command.replace(command.find("OUT"), 3, path);
        ASSERT_TRUE(run(command + " 2>/dev/null")) << save.name;
        EXPECT_EQ(formatOf(readFile(path)), save.format) << save.name;
        Loaded loaded;
        loadFile(path, loaded);
        ASSERT_EQ(loaded.problem, "") << save.name;
        EXPECT_EQ(static_cast<int>(loaded.sound->freq), save.rate) << save.name << ": played at its own rate";
        EXPECT_EQ(loaded.sound->bits, save.format.substr(save.format.size() - 2) == "/8" ? 8 : 16) << save.name;
        const Heard h = heard(played(loaded.sound));
        EXPECT_NEAR(h.hz, truth.hz, 3) << save.name;
        EXPECT_NEAR(h.audibleMs, truth.audibleMs, 2) << save.name;
        EXPECT_NEAR(h.lengthMs, truth.lengthMs, 1) << save.name;
    }
}

// Files written by hand for what sox does not write: WAVE_FORMAT_EXTENSIBLE around every sample
// format, and the chunks editors add. Each plays exactly the original's samples, to the top 16 bits
// (8 for 8-bit), in both channels, the second inverted as written.
TEST(WavReader, EachFormatByHandPlaysTheOriginalsSamples) {
    TempDir dir;
    const std::vector<std::int16_t> original = tone(ORIGINAL_HZ, 200, 22050);
    auto layout = [](int tag, int bits, int channels, bool extensible, int rate = 22050) {
        WavLayout s;
        s.tag = tag;
        s.bits = bits;
        s.channels = channels;
        s.extensible = extensible;
        s.rate = rate;
        return s;
    };
    const Bytes odd = {'c', 'h', 'a', 'r', 'g', 'e', 0};
    const struct {
        const char* name;
        Bytes file;
        int bits, channels, rate;
    } cases[] = {
        {"extensible_pcm_8", encodeWav(original, layout(WAV_PCM, 8, 1, true)), 8, 1, 22050},
        {"extensible_pcm_16_stereo", encodeWav(original, layout(WAV_PCM, 16, 2, true)), 16, 2, 22050},
        {"extensible_pcm_24", encodeWav(original, layout(WAV_PCM, 24, 1, true)), 24, 1, 22050},
        {"extensible_pcm_32_stereo", encodeWav(original, layout(WAV_PCM, 32, 2, true)), 32, 2, 22050},
        {"extensible_float_stereo", encodeWav(original, layout(WAV_FLOAT, 32, 2, true, 48000)), 32, 2, 48000},
        {"pcm_24_stereo_at_96000", encodeWav(original, layout(WAV_PCM, 24, 2, false, 96000)), 24, 2, 96000},
        {"pcm_8_at_8000", encodeWav(original, layout(WAV_PCM, 8, 1, false, 8000)), 8, 1, 8000},
        {"odd_sized_list_chunk_before_the_data", encodeWav(original, layout(WAV_PCM, 16, 1, false), {{"LIST", odd}}), 16, 1,
         22050},
        {"data_before_the_format", encodeWav(original, layout(WAV_PCM, 24, 2, false), {}, true), 24, 2, 22050},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/" + c.name + ".wav";
        writeFile(path, c.file);
        Loaded loaded;
        loadFile(path, loaded);
        ASSERT_EQ(loaded.problem, "") << c.name;
        EXPECT_EQ(static_cast<int>(loaded.sound->freq), c.rate) << c.name;
        EXPECT_EQ(loaded.sound->bits, c.bits == 8 ? 8 : 16) << c.name;
        EXPECT_EQ(loaded.sound->stereo != 0, c.channels == 2) << c.name;
        ASSERT_EQ(loaded.sound->len, original.size()) << c.name;
        for (int channel = 0; channel < c.channels; ++channel) {
            const Recording r = played(loaded.sound, channel);
            int unlike = 0;
            for (std::size_t i = 0; i < original.size(); ++i) {
                const int written = channel == 1 ? -original[i] : original[i];
                const int expected = c.bits == 8 ? (written >> 8) * 256 : written;
                unlike += std::abs(r.samples[i] - expected) > (channel == 1 ? 1 : 0);
            }
            EXPECT_EQ(unlike, 0) << c.name << ", channel " << channel;
        }
    }
}

// Float samples beyond full scale are clipped to it, not wrapped; NaN is silence, and so is what is
// too small for 16 bits.
TEST(WavReader, FloatBeyondFullScaleIsClippedAndNaNIsSilence) {
    TempDir dir;
    const struct {
        std::uint32_t bits;
        int played;
    } samples[] = {{0x3F800000, 32767},  {0x3FC00000, 32767}, {0xC0000000, -32768}, {0xBF800000, -32768},
                   {0x7F800000, 32767},  {0xFF800000, -32768}, {0x7FC00000, 0},     {0x3F000000, 16384},
                   {0xBE800000, -8192},  {0x37000000, 0},     {0x00000001, 0},     {0x80000000, 0}};
    WavLayout layout;
    layout.tag = WAV_FLOAT;
    layout.bits = 32;
    Bytes data;
    for (const auto& s : samples) {
        putLittle(data, s.bits, 4);
    }
    Bytes file = {'W', 'A', 'V', 'E'};
    putChunk(file, "fmt ", formatChunk(layout));
    putChunk(file, "data", data);
    file.insert(file.begin(), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    const std::string path = dir.path() + "/float.wav";
    writeFile(path, file);
    Loaded loaded;
    loadFile(path, loaded);
    ASSERT_EQ(loaded.problem, "");
    const Recording r = played(loaded.sound);
    ASSERT_EQ(r.samples.size(), std::size(samples));
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        EXPECT_EQ(r.samples[i], samples[i].played) << std::hex << "0x" << samples[i].bits;
    }
}

// Every way a file can be one the game does not play, or not a sound at all: what it is, and the
// options that make sox write one the game plays; a file that is not there, or a FIFO, gets none.
TEST(WavReader, RefusesEveryOtherFileSayingWhatItIsAndHowToConvertIt) {
    TempDir dir;
    const std::vector<std::int16_t> original = tone(ORIGINAL_HZ, 100, 22050);
    WavLayout plain;
    const Bytes good = encodeWav(original, plain);
    auto withFormat = [&](auto change) {
        WavLayout s;
        change(s);
        return encodeWav(original, s);
    };
    auto patched = [&](Bytes file, std::size_t at, std::vector<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
        return file;
    };
    Bytes noData(good.begin(), good.begin() + 36);
    Bytes noFormat = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    putChunk(noFormat, "data", dataChunk(original, plain));
    Bytes shortFormat = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const Bytes format = formatChunk(plain);
    putChunk(shortFormat, "fmt ", Bytes(format.begin(), format.begin() + 14));
    Bytes emptyData(good.begin(), good.begin() + 44);
    emptyData[40] = emptyData[41] = emptyData[42] = emptyData[43] = 0;
    WavLayout extensible;
    extensible.extensible = true;
    Bytes unknownGuid = encodeWav(original, extensible);
    unknownGuid[20 + 26 + 4] = 0x77; // the format chunk's body starts at 20, the GUID after its tag
    Bytes validOverContainer = encodeWav(original, extensible);
    validOverContainer[20 + 18] = 20;
    const std::string fifo = dir.path() + "/fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        Bytes file; // written to NAME.wav; empty with a path of its own
        std::string said;
        std::string convert;
        std::string path = "";
    } cases[] = {
        {"ima_adpcm", patched(good, 20, {0x11, 0}), "a WAV in IMA ADPCM, not PCM or float", "-b 16"},
        {"a_law", patched(good, 20, {6, 0}), "a WAV in A-law", "-b 16"},
        {"format_1234", withFormat([](WavLayout& s) { s.tag = 1234; }), "a WAV of format 1234, not PCM or float", "-b 16"},
        {"float_64", withFormat([](WavLayout& s) { s.tag = WAV_FLOAT; s.bits = 64; }), "a 64-bit float WAV, not 32-bit", "-b 16"},
        {"pcm_12", patched(good, 34, {12, 0}), "PCM of 12 bits, not 8, 16, 24 or 32", "-b 16"},
        {"six_channels", withFormat([](WavLayout& s) { s.channels = 6; s.extensible = true; }), "a WAV of 6 channels, not 1 or 2",
         "-b 16 -c 2"},
        {"no_channels", patched(good, 22, {0, 0}), "a WAV of 0 channels", "-b 16 -c 2"},
        {"rate_192000", withFormat([](WavLayout& s) { s.rate = 192000; }), "a WAV at 192000 Hz, outside 8000 to 96000",
         "-b 16 -r 44100"},
        {"rate_7999", withFormat([](WavLayout& s) { s.rate = 7999; }), "a WAV at 7999 Hz", "-b 16 -r 44100"},
        {"block_align_wrong", patched(good, 32, {3, 0}), "blocks of 3 bytes, where 1 channels of 16 bits take 2", "-b 16"},
        {"extensible_sub_format_unknown", unknownGuid, "an extensible WAV of a sub-format the game does not know", "-b 16"},
        {"valid_bits_over_the_container", validOverContainer, "20 valid bits in samples of 16", "-b 16"},
        {"data_runs_past_the_file", Bytes(good.begin(), good.end() - 100),
         "its \"data\" chunk of " + std::to_string(good.size() - 44) + " bytes runs past the end of the file, which holds " +
             std::to_string(good.size() - 144) + " of them",
         "-b 16"},
        {"streamed_data_size", patched(good, 40, {0xFF, 0xFF, 0xFF, 0xFF}), "its \"data\" chunk of 4294967295 bytes runs past",
         "-b 16"},
        {"format_runs_past_the_file", Bytes(good.begin(), good.begin() + 30), "its \"fmt \" chunk of 16 bytes runs past", "-b 16"},
        {"short_format_chunk", shortFormat, "a format chunk of 14 bytes, fewer than 16", "-b 16"},
        {"no_data_chunk", noData, "a WAV without a data chunk", "-b 16"},
        {"no_format_chunk", noFormat, "a WAV without a format chunk", "-b 16"},
        {"empty_data_chunk", emptyData, "a WAV without sound", "-b 16"},
        {"flac_named_wav", Bytes{'f', 'L', 'a', 'C', 0, 0, 0, 34, 0, 0, 0, 0, 0, 0}, "a FLAC sound, not a WAV one", "-b 16"},
        {"ogg_named_wav", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, "an Ogg sound, not a WAV one", "-b 16"},
        {"text_named_wav", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "not a WAV file", "-b 16"},
        {"shorter_than_a_header", Bytes{'R', 'I', 'F', 'F'}, "not a WAV file", "-b 16"},
        {"missing", {}, "cannot be opened (No such file or directory)", "", dir.path() + "/missing.wav"},
        {"fifo", {}, "is a FIFO, not a sound", "", fifo},
    };
    for (const auto& c : cases) {
        const std::string path = c.path.empty() ? dir.path() + "/" + c.name + ".wav" : c.path;
        if (c.path.empty()) {
            writeFile(path, c.file);
        }
        Loaded loaded;
        loadFile(path, loaded);
        EXPECT_EQ(loaded.sound, nullptr) << c.name;
        EXPECT_NE(loaded.problem.find(c.said), std::string::npos) << c.name << ": \"" << loaded.problem << "\"";
        EXPECT_EQ(loaded.convert, c.convert) << c.name;
    }
}

// The sox options the game names make a file it plays, from each kind sox reads.
TEST(WavReader, TheConversionTheGameNamesMakesAFileItPlays) {
    if (!run("command -v sox >/dev/null")) {
        GTEST_SKIP() << "no sox (tools/setup.sh test installs it)";
    }
    TempDir dir;
    const std::string original = dir.path() + "/original.wav";
    ASSERT_TRUE(run("sox -n -r 22050 -b 16 " + original + " synth 0.2 sine " + std::to_string(ORIGINAL_HZ)));
    for (const char* options : {"-e ima-adpcm", "-e ms-adpcm", "-e u-law", "-c 6", "-r 192000", "-e floating-point -b 64"}) {
        const std::string saved = dir.path() + "/saved.wav", converted = dir.path() + "/converted.wav";
        ASSERT_TRUE(run("sox " + original + " " + options + " " + saved));
        Loaded refused;
        loadFile(saved, refused);
        ASSERT_NE(refused.convert, "") << options << ": " << refused.problem;
        ASSERT_TRUE(run("sox " + saved + " " + refused.convert + " " + converted)) << options;
        Loaded loaded;
        loadFile(converted, loaded);
        ASSERT_EQ(loaded.problem, "") << options;
        EXPECT_NEAR(heard(played(loaded.sound)).hz, ORIGINAL_HZ, 3) << options;
    }
}

} // namespace
