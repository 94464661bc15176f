// Writes WAV files for the tests and the fuzz seeds: a tone, or a 16-bit original's samples, as
// integer PCM of 8 to 32 bits or 32-bit float, plain or WAVE_FORMAT_EXTENSIBLE, in any number of
// channels, with other chunks where a test wants them.
#ifndef CHARGE_TEST_WAV_WRITER_H
#define CHARGE_TEST_WAV_WRITER_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tga_writer.h"

enum WavTag { WAV_PCM = 1, WAV_FLOAT = 3 };

struct WavLayout {
    int tag = WAV_PCM;
    int bits = 16;
    int channels = 1;
    int rate = 22050;
    bool extensible = false;
};

// A sine tone at HZ for MS milliseconds, at three quarters of full scale, as signed 16-bit samples.
inline std::vector<std::int16_t> tone(int hz, int ms, int rate) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * ms / 1000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(std::lround(24576 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    }
    return samples;
}

inline void putLittle(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline void putChunk(Bytes& out, const char* id, const Bytes& body) {
    out.insert(out.end(), id, id + 4);
    putLittle(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) {
        out.push_back(0);
    }
}

// The format chunk's body as LAYOUT says.
inline Bytes formatChunk(const WavLayout& layout) {
    Bytes f;
    const int block = layout.channels * layout.bits / 8;
    putLittle(f, layout.extensible ? 0xFFFE : static_cast<std::uint32_t>(layout.tag), 2);
    putLittle(f, static_cast<std::uint32_t>(layout.channels), 2);
    putLittle(f, static_cast<std::uint32_t>(layout.rate), 4);
    putLittle(f, static_cast<std::uint32_t>(layout.rate * block), 4);
    putLittle(f, static_cast<std::uint32_t>(block), 2);
    putLittle(f, static_cast<std::uint32_t>(layout.bits), 2);
    if (layout.extensible) {
        putLittle(f, 22, 2);
        putLittle(f, static_cast<std::uint32_t>(layout.bits), 2);
        putLittle(f, layout.channels == 1 ? 4 : 3, 4);
        putLittle(f, static_cast<std::uint32_t>(layout.tag), 2);
        const std::uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.insert(f.end(), tail, tail + sizeof tail);
    }
    return f;
}

// SAMPLES in LAYOUT's format, the same in every channel but the second, which is inverted.
inline Bytes dataChunk(const std::vector<std::int16_t>& samples, const WavLayout& layout) {
    Bytes d;
    for (std::int16_t s : samples) {
        for (int c = 0; c < layout.channels; ++c) {
            const std::int32_t v = c == 1 ? (s == -32768 ? 32767 : -s) : s;
            if (layout.tag == WAV_FLOAT) {
                const float f = static_cast<float>(v) / 32768.0f;
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                putLittle(d, bits, 4);
            } else if (layout.bits == 8) {
                d.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
            } else {
                putLittle(d, static_cast<std::uint32_t>(v) << (layout.bits - 16), layout.bits / 8);
            }
        }
    }
    return d;
}

// A whole file: the format chunk, then BEFORE's chunks, then the data (or the data first).
struct WavChunk {
    std::string id;
    Bytes body;
};

inline Bytes encodeWav(const std::vector<std::int16_t>& samples, const WavLayout& layout,
                       const std::vector<WavChunk>& before = {}, bool dataFirst = false) {
    Bytes body = {'W', 'A', 'V', 'E'};
    if (dataFirst) {
        putChunk(body, "data", dataChunk(samples, layout));
    }
    putChunk(body, "fmt ", formatChunk(layout));
    for (const WavChunk& c : before) {
        putChunk(body, c.id.c_str(), c.body);
    }
    if (!dataFirst) {
        putChunk(body, "data", dataChunk(samples, layout));
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    putLittle(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

#endif
