// Walks a WAV file's chunks for its format and its data, checking every size against the file
// before it is used, then converts the data a block at a time into the library's own sample.
#include "wav_load.h"

#include <stdio.h>
#include <string.h>

#include "tga_check.h"

namespace {

enum {
    RIFF_HEADER = 12,
    CHUNK_HEADER = 8,
    PLAIN_FORMAT = 16,       // a format chunk up to its bits a sample
    EXTENSIBLE_FORMAT = 40,  // and with WAVE_FORMAT_EXTENSIBLE's sub-format
    PCM = 1,
    IEEE_FLOAT = 3,
    EXTENSIBLE = 0xFFFE,
    BLOCK = 4096,            // bytes read at a time: the file is never held whole
    MAX_FILE = 256 * 1024 * 1024  // more than any sound within the bound needs
};

// What sox is to be given to make a file the game plays.
const char TO_16_BITS[] = "-b 16";
const char TO_STEREO[] = "-b 16 -c 2";
const char TO_A_RATE_IT_PLAYS[] = "-b 16 -r 44100";

unsigned word(const unsigned char* at) { return at[0] | (at[1] << 8); }

unsigned long dword(const unsigned char* at) { return word(at) | static_cast<unsigned long>(word(at + 2)) << 16; }

const char* say(char* why, size_t whySize, const char* text) {
    snprintf(why, whySize, "%s", text);
    return why;
}

// The sound formats an editor may have saved under a .wav name, told by their first bytes.
const char* otherFormat(const unsigned char* bytes, size_t size) {
    struct Signature {
        const char* name;
        const char* start;
        size_t length;
    };
    static const Signature SIGNATURES[] = {
        {"an Ogg", "OggS", 4}, {"a FLAC", "fLaC", 4}, {"an MP3", "ID3", 3}, {"an MP3", "\xFF\xFB", 2},
        {"an MP3", "\xFF\xF3", 2}, {"an AIFF", "FORM", 4}, {"a big-endian WAV (RIFX)", "RIFX", 4},
        {"an RF64 WAV", "RF64", 4}};
    for (size_t i = 0; i < sizeof SIGNATURES / sizeof SIGNATURES[0]; ++i) {
        if (size >= SIGNATURES[i].length && memcmp(bytes, SIGNATURES[i].start, SIGNATURES[i].length) == 0) {
            return SIGNATURES[i].name;
        }
    }
    return NULL;
}

// The coded formats a WAV may hold, by their format tag.
const char* codedFormat(unsigned tag) {
    switch (tag) {
    case 2:
        return "Microsoft ADPCM";
    case 6:
        return "A-law";
    case 7:
        return "mu-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x31:
        return "GSM 6.10";
    case 0x55:
        return "MP3";
    }
    return NULL;
}

// A 32-bit float sample as a signed 16-bit one, from its bits alone (the handheld has no floating
// point unit): the mantissa shifted by the exponent, clipped at full scale; NaN is silence.
int floatSample(unsigned long bits) {
    const unsigned exponent = (bits >> 23) & 0xFF;
    const bool negative = (bits >> 31) != 0;
    if (exponent == 0xFF && (bits & 0x7FFFFF) != 0) {
        return 0;
    }
    if (exponent >= 127) {
        return negative ? -32768 : 32767;
    }
    // x * 32768 = mantissa * 2^(exponent - 127 - 23 + 15)
    const unsigned shift = 127 + 8 - exponent;
    if (shift >= 24) {
        return 0;
    }
    const int value = static_cast<int>(((bits & 0x7FFFFF) | 0x800000) >> shift);
    return negative ? -value : value;
}

// What the data is: its format and how its samples lie.
struct Format {
    unsigned tag;
    unsigned channels;
    unsigned long rate;
    unsigned blockAlign;
    unsigned bits;
};

// The format chunk's fields, or why they are not ones the game plays; CONVERT as loadWavFile's.
const char* formatProblem(const unsigned char* chunk, unsigned long size, Format& f, const char** convert,
                          char* why, size_t whySize) {
    *convert = TO_16_BITS;
    f.tag = word(chunk);
    f.channels = word(chunk + 2);
    f.rate = dword(chunk + 4);
    f.blockAlign = word(chunk + 12);
    f.bits = word(chunk + 14);
    if (f.tag == EXTENSIBLE) {
        // The sub-format's GUID after its tag: KSDATAFORMAT_SUBTYPE_PCM's and _IEEE_FLOAT's.
        static const unsigned char GUID_TAIL[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                  0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (size < EXTENSIBLE_FORMAT) {
            snprintf(why, whySize, "an extensible format chunk of %lu bytes, not %d", size, EXTENSIBLE_FORMAT);
            return why;
        }
        if (memcmp(chunk + 26, GUID_TAIL, sizeof GUID_TAIL) != 0) {
            return say(why, whySize, "an extensible WAV of a sub-format the game does not know");
        }
        const unsigned valid = word(chunk + 18);
        if (valid > f.bits) {
            snprintf(why, whySize, "%u valid bits in samples of %u", valid, f.bits);
            return why;
        }
        f.tag = word(chunk + 24);
    }
    if (f.tag == IEEE_FLOAT && f.bits != 32) {
        snprintf(why, whySize, "a %u-bit float WAV, not 32-bit", f.bits);
        return why;
    }
    if (f.tag != IEEE_FLOAT && f.tag != PCM) {
        if (const char* coded = codedFormat(f.tag)) {
            snprintf(why, whySize, "a WAV in %s, not PCM or float", coded);
        } else {
            snprintf(why, whySize, "a WAV of format %u, not PCM or float", f.tag);
        }
        return why;
    }
    if (f.tag == PCM && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32) {
        snprintf(why, whySize, "PCM of %u bits, not 8, 16, 24 or 32", f.bits);
        return why;
    }
    if (f.channels == 0 || f.channels > WAV_MOST_CHANNELS) {
        *convert = TO_STEREO;
        snprintf(why, whySize, "a WAV of %u channels, not 1 or 2", f.channels);
        return why;
    }
    if (f.rate < WAV_LOWEST_RATE || f.rate > WAV_HIGHEST_RATE) {
        *convert = TO_A_RATE_IT_PLAYS;
        snprintf(why, whySize, "a WAV at %lu Hz, outside %d to %d", f.rate, WAV_LOWEST_RATE, WAV_HIGHEST_RATE);
        return why;
    }
    if (f.blockAlign != f.channels * (f.bits / 8)) {
        snprintf(why, whySize, "blocks of %u bytes, where %u channels of %u bits take %u", f.blockAlign,
                 f.channels, f.bits, f.channels * (f.bits / 8));
        return why;
    }
    return NULL;
}

// An open file read at given places; every read checked.
class WavFile {
public:
    explicit WavFile(FILE* file) : file_(file) {}
    ~WavFile() { fclose(file_); }

    bool read(unsigned long at, unsigned char* into, size_t length) {
        return fseek(file_, static_cast<long>(at), SEEK_SET) == 0 && fread(into, 1, length, file_) == length;
    }
    bool seek(unsigned long at) { return fseek(file_, static_cast<long>(at), SEEK_SET) == 0; }
    bool readOn(unsigned char* into, size_t length) { return fread(into, 1, length, file_) == length; }

private:
    FILE* file_;
    WavFile(const WavFile&);
    WavFile& operator=(const WavFile&);
};

// Copies the chunk's id for a message, its unprintable bytes as '?'.
void chunkName(const unsigned char* id, char* name) {
    for (int i = 0; i < 4; ++i) {
        name[i] = id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    }
    name[4] = '\0';
}

// The frames of the data converted into the sample, a block at a time.
bool convertData(WavFile& file, const Format& f, unsigned long frames, SAMPLE* sample) {
    unsigned char block[BLOCK];
    const unsigned bytes = f.bits / 8;
    const size_t framesABlock = BLOCK / f.blockAlign;
    unsigned char* to8 = static_cast<unsigned char*>(sample->data);
    unsigned short* to16 = static_cast<unsigned short*>(sample->data);
    for (unsigned long done = 0; done < frames;) {
        const size_t count = frames - done < framesABlock ? frames - done : framesABlock;
        const size_t length = count * f.blockAlign;
        if (!file.readOn(block, length)) {
            return false;
        }
        // The library's samples are unsigned: 8-bit PCM already is, the rest are signed.
        for (const unsigned char* at = block; at < block + length; at += bytes) {
            if (bytes == 1) {
                *to8++ = *at;
            } else if (f.tag == IEEE_FLOAT) {
                *to16++ = static_cast<unsigned short>(floatSample(dword(at)) ^ 0x8000);
            } else {
                // The top 16 bits, little-endian, of 16, 24 or 32.
                *to16++ = static_cast<unsigned short>(word(at + bytes - 2) ^ 0x8000);
            }
        }
        done += count;
    }
    return true;
}

} // namespace

const char* loadWavFile(const char* path, SAMPLE** sound, const char** convert, char* why, size_t whySize) {
    *sound = NULL;
    *convert = NULL;
    long fileSize = 0;
    FILE* opened = openAssetFile(path, "sound", fileSize, why, whySize);
    if (!opened) {
        return why;
    }
    if (fileSize > MAX_FILE) {
        fclose(opened);
        snprintf(why, whySize, "%ld bytes, more than any sound the game plays", fileSize);
        return why;
    }
    WavFile file(opened);
    const unsigned long size = static_cast<unsigned long>(fileSize);

    unsigned char header[RIFF_HEADER];
    const bool whole = size >= RIFF_HEADER && file.read(0, header, RIFF_HEADER);
    *convert = TO_16_BITS;
    if (const char* other = whole ? otherFormat(header, RIFF_HEADER) : NULL) {
        snprintf(why, whySize, "%s sound, not a WAV one", other);
        return why;
    }
    if (!whole || memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) {
        return say(why, whySize, "not a WAV file (it does not begin with RIFF and WAVE)");
    }

    // The chunks, each size checked against the file before it is used, odd sizes padded. The RIFF
    // header's own size is not: writers that stream leave it wrong, and the file's size is what counts.
    unsigned char format[EXTENSIBLE_FORMAT];
    unsigned long formatSize = 0, dataAt = 0, dataSize = 0;
    bool haveFormat = false, haveData = false;
    unsigned long at = RIFF_HEADER;
    while (!(haveFormat && haveData) && at < size && size - at >= CHUNK_HEADER) {
        unsigned char chunk[CHUNK_HEADER];
        if (!file.read(at, chunk, CHUNK_HEADER)) {
            return say(why, whySize, "cannot be read");
        }
        const unsigned long length = dword(chunk + 4), body = at + CHUNK_HEADER;
        if (length > size - body) {
            char name[5];
            chunkName(chunk, name);
            snprintf(why, whySize, "its \"%s\" chunk of %lu bytes runs past the end of the file, which holds %lu of them",
                     name, length, size - body);
            return why;
        }
        if (memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            if (length < PLAIN_FORMAT) {
                snprintf(why, whySize, "a format chunk of %lu bytes, fewer than %d", length, PLAIN_FORMAT);
                return why;
            }
            formatSize = length;
            memset(format, 0, sizeof format);
            if (!file.read(body, format, length < sizeof format ? length : sizeof format)) {
                return say(why, whySize, "cannot be read");
            }
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0 && !haveData) {
            dataAt = body;
            dataSize = length;
            haveData = true;
        }
        at = body + length + (length & 1);
    }
    if (!haveFormat) {
        return say(why, whySize, "a WAV without a format chunk");
    }
    if (!haveData) {
        return say(why, whySize, "a WAV without a data chunk");
    }
    Format f;
    if (const char* problem = formatProblem(format, formatSize, f, convert, why, whySize)) {
        return problem;
    }
    const unsigned long frames = dataSize / f.blockAlign;
    const unsigned long frameBytes = f.channels * (f.bits == 8 ? 1 : 2);
    if (frames == 0) {
        return say(why, whySize, "a WAV without sound (its data chunk holds not one sample)");
    }
    if (frames > WAV_MOST_BYTES / frameBytes) {
        *convert = NULL;
        snprintf(why, whySize, "%lu seconds of sound, longer than the game plays", frames / f.rate);
        return why;
    }

    *convert = NULL;
    SAMPLE* sample = create_sample(f.bits == 8 ? 8 : 16, f.channels == 2, static_cast<int>(f.rate),
                                   static_cast<int>(frames));
    if (!sample) {
        return say(why, whySize, "no memory for its sound");
    }
    if (!file.seek(dataAt) || !convertData(file, f, frames, sample)) {
        destroy_sample(sample);
        return say(why, whySize, "cannot be read to its end");
    }
    *sound = sample;
    return NULL;
}
