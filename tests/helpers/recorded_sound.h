// What a WAV recording holds, measured the same way for the emulator's capture and for the game's
// own sound files: the stretches of sound in it, how long each lasts and its dominant frequency.
#ifndef CHARGE_RECORDED_SOUND_H
#define CHARGE_RECORDED_SOUND_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_env.h"

// A recording as mono samples (the first channel), and its rate.
struct Recording {
    int rate = 0;
    std::vector<int> samples;
};

inline std::optional<Recording> readWav(const std::string& path) {
    const std::string bytes = readText(path);
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    };
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return std::nullopt;
    }
    Recording r;
    int channels = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4), body = at + 8;
        if (id == "fmt ") {
            channels = u16(body + 2);
            r.rate = static_cast<int>(u32(body + 4));
            bits = u16(body + 14);
        } else if (id == "data" && channels > 0 && bits == 16) {
            const std::size_t end = std::min(bytes.size(), body + size);
            for (std::size_t i = body; i + 2 * channels <= end; i += 2 * channels) {
                r.samples.push_back(static_cast<std::int16_t>(u16(i)));
            }
        }
        at = body + size + (size & 1);
    }
    return r.rate > 0 ? std::optional<Recording>(r) : std::nullopt;
}

// A stretch of sound in a recording: where it starts and how long it lasts, in ms.
struct Sound {
    int startMs;
    int lengthMs;
};

// The stretches of sound: the envelope over 10 ms windows, louder than a fraction of the loudest
// sample so that a quieter mix and the file measure alike, with gaps under 30 ms bridged (the
// fanfare's notes meet at near silence).
inline std::vector<Sound> soundsIn(const Recording& r) {
    const int window = r.rate / 100;
    int loudest = 0;
    for (int s : r.samples) {
        loudest = std::max(loudest, std::abs(s));
    }
    const int threshold = std::max(100, loudest / 24);
    std::vector<Sound> sounds;
    int start = -1, quiet = 0;
    // Past the end is quiet, so a sound that runs to the end ends there.
    const int windows = static_cast<int>(r.samples.size()) / window;
    for (int w = 0; w <= windows + 3; ++w) {
        int peak = 0;
        for (int i = w * window; w < windows && i < (w + 1) * window; ++i) {
            peak = std::max(peak, std::abs(r.samples[static_cast<std::size_t>(i)]));
        }
        if (peak > threshold) {
            if (start < 0) {
                start = w;
            }
            quiet = 0;
        } else if (start >= 0 && ++quiet > 3) {
            sounds.push_back(Sound{start * 10, (w - quiet + 1 - start) * 10});
            start = -1;
        }
    }
    return sounds;
}

// The samples of one sound, with the window after it that ended it.
inline std::vector<int> samplesOf(const Recording& r, const Sound& s) {
    const std::size_t from = static_cast<std::size_t>(s.startMs) * r.rate / 1000,
                      to = std::min(r.samples.size(), static_cast<std::size_t>(s.startMs + s.lengthMs + 10) * r.rate / 1000);
    return std::vector<int>(r.samples.begin() + static_cast<long>(std::min(from, to)), r.samples.begin() + static_cast<long>(to));
}

// How long the samples are louder than a 24th of their loudest, to the sample: finer than the 10 ms
// windows that find a sound, which would give a 50 ms sound 20 % either way.
inline double audibleMs(const std::vector<int>& samples, int rate) {
    int loudest = 0;
    for (int s : samples) {
        loudest = std::max(loudest, std::abs(s));
    }
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (loudest > 0 && std::abs(samples[i]) * 24 > loudest) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first < samples.size() ? 1000.0 * static_cast<double>(last + 1 - first) / rate : 0;
}

// The frequency, to 1 Hz between 100 and 5000 Hz, with the most energy in the samples (Goertzel at
// each frequency). No window: the change sound is loudest at its very start, where a window would
// weigh it least, and where the sound begins in the samples would move the answer.
inline int dominantHz(const std::vector<int>& samples, int rate) {
    const std::vector<double> windowed(samples.begin(), samples.end());
    int best = 0;
    double bestPower = -1;
    for (int hz = 100; hz <= 5000; ++hz) {
        const double k = 2 * std::cos(2 * M_PI * hz / rate);
        double s1 = 0, s2 = 0;
        for (double x : windowed) {
            const double s0 = x + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

#endif
