// Walks a Targa file the way the library's loader reads it: header, image ID, colour map, then
// one scanline at a time, raw or in run-length packets, without building the picture.
#include "tga_check.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum {
    HEADER_SIZE = 18,
    PALETTE_ENTRIES = 256,   // the loader's colour-map arrays
    RLE_FLAG = 8,            // image type bit: run-length packets
    RUN_PACKET = 0x80,       // packet header bit: one pixel repeated
    TOP_DOWN = 0x20,         // descriptor bit: first row is the top one
    ALPHA_BITS = 0x0F,       // descriptor bits: the attribute (alpha) bits of a pixel
    FOOTER_SIZE = 26,        // Targa 2.0: the extension area's offset, the developer's, a signature
    EXTENSION_SIZE = 495,
    ATTRIBUTES_TYPE = 494,   // in the extension area: 3 alpha, 4 pre-multiplied alpha
    HALF_ALPHA = 128,
    MAX_FILE = 8 * 1024 * 1024  // more than any picture within the size bound needs
};

enum ImageType { COLOUR_MAPPED = 1, TRUE_COLOUR = 2, GREYSCALE = 3 };

unsigned word(const unsigned char* at) { return at[0] | (at[1] << 8); }

unsigned long dword(const unsigned char* at) { return word(at) | static_cast<unsigned long>(word(at + 2)) << 16; }

// A pixel or colour-map entry (blue, green, red, alpha) below half alpha becomes the mask colour.
void maskIfSeeThrough(unsigned char* bgra) {
    if (bgra[3] < HALF_ALPHA) {
        bgra[0] = 255;
        bgra[1] = 0;
        bgra[2] = 255;
    }
}

const char* say(char* why, size_t whySize, const char* text) {
    snprintf(why, whySize, "%s", text);
    return why;
}

// Bytes per pixel for what the loader reads, or 0 for a combination it does not read.
unsigned pixelSize(unsigned type, unsigned mapType, unsigned depth) {
    switch (type) {
    case COLOUR_MAPPED:
        return mapType == 1 && depth == 8 ? 1 : 0;
    case TRUE_COLOUR:
        if (mapType != 0) {
            return 0;
        }
        return depth == 15 || depth == 16 ? 2 : depth == 24 ? 3 : depth == 32 ? 4 : 0;
    case GREYSCALE:
        return mapType == 0 && depth == 8 ? 1 : 0;
    }
    return 0;
}

// Reads the pixel data as the loader will, one scanline at a time.
class PixelWalk {
public:
    // MASKED, when given, is the same bytes, whose 32-bit pixels are masked by alpha as they are read.
    PixelWalk(const unsigned char* bytes, size_t size, size_t at, unsigned width, unsigned pixel,
              unsigned char* masked)
        : size_(size), at_(at), width_(width), pixel_(pixel), bytes_(bytes), masked_(masked) {}

    // Each returns NULL when the row reads cleanly, else what went wrong.
    const char* rawRow() { return take(width_); }

    const char* packedRow() {
        unsigned done = 0;
        while (done < width_) {
            if (at_ >= size_) {
                return "run-length data ends before the picture does";
            }
            const unsigned packet = bytes_[at_++];
            const unsigned count = (packet & 0x7F) + 1;
            const char* problem = take(packet & RUN_PACKET ? 1 : count);
            if (problem) {
                return problem;
            }
            done += count;
            if (done > width_) {
                return "a run-length packet runs past the end of its row";
            }
        }
        return NULL;
    }

private:
    // Skips N pixels' bytes; the loader reads them as they come.
    const char* take(unsigned pixels) {
        const size_t length = static_cast<size_t>(pixels) * pixel_;
        if (length > size_ - at_) {
            return "pixel data ends before the picture does";
        }
        for (size_t i = at_; masked_ && i < at_ + length; i += pixel_) {
            maskIfSeeThrough(masked_ + i);
        }
        at_ += length;
        return NULL;
    }

    size_t size_;
    size_t at_;
    unsigned width_;
    unsigned pixel_;
    const unsigned char* bytes_;
    unsigned char* masked_;
};

// The picture formats an editor may have saved under a .tga name, told by their first bytes.
const char* otherFormat(const unsigned char* bytes, size_t size) {
    struct Signature {
        const char* name;
        const char* start;
        size_t length;
    };
    static const Signature SIGNATURES[] = {{"PNG", "\x89PNG", 4}, {"JPEG", "\xFF\xD8\xFF", 3},
                                           {"GIF", "GIF8", 4},     {"BMP", "BM", 2}};
    for (size_t i = 0; i < sizeof SIGNATURES / sizeof SIGNATURES[0]; ++i) {
        if (size >= SIGNATURES[i].length && memcmp(bytes, SIGNATURES[i].start, SIGNATURES[i].length) == 0) {
            return SIGNATURES[i].name;
        }
    }
    return NULL;
}

// The check itself; with MASKED (the same bytes), a 32-bit picture's pixels are masked by alpha too.
const char* walkTga(const unsigned char* bytes, size_t size, char* why, size_t whySize, unsigned char* masked) {
    if (const char* other = otherFormat(bytes, size)) {
        snprintf(why, whySize, "a %s picture, not a Targa one (save it as Targa, .tga)", other);
        return why;
    }
    if (size < HEADER_SIZE) {
        return say(why, whySize, "shorter than a Targa header");
    }
    const unsigned idLength = bytes[0];
    const unsigned mapType = bytes[1];
    const unsigned typeByte = bytes[2];
    const unsigned colours = word(bytes + 5);
    const unsigned entryBits = bytes[7];
    const unsigned width = word(bytes + 12);
    const unsigned height = word(bytes + 14);
    const unsigned depth = bytes[16];
    const unsigned descriptor = bytes[17];

    const unsigned type = typeByte & ~static_cast<unsigned>(RLE_FLAG);
    const bool packed = (typeByte & RLE_FLAG) != 0;
    const unsigned pixel = pixelSize(type, mapType, depth);
    if (pixel == 0 && type == GREYSCALE && mapType == 0 && depth == 16) {
        // GIMP's export of a greyscale picture with alpha.
        return say(why, whySize, "a greyscale picture with alpha, which the loader does not read (save it as RGB)");
    }
    if (pixel == 0) {
        snprintf(why, whySize, "image type %u at %u bits with colour map type %u is not one the loader reads",
                 typeByte, depth, mapType);
        return why;
    }
    size_t at = HEADER_SIZE + idLength;
    if (mapType == 1) {
        if (colours > PALETTE_ENTRIES) {
            snprintf(why, whySize, "a colour map of %u entries, more than %d", colours, PALETTE_ENTRIES);
            return why;
        }
        // The loader leaves the entries a map does not give uninitialised, then looks each of
        // them up in 64-entry tables: only a full map keeps it inside them.
        if (colours < PALETTE_ENTRIES) {
            snprintf(why, whySize, "a colour map of %u entries, not all %d", colours, PALETTE_ENTRIES);
            return why;
        }
        if (entryBits != 16 && entryBits != 24 && entryBits != 32) {
            snprintf(why, whySize, "colour-map entries of %u bits are not ones the loader reads", entryBits);
            return why;
        }
        at += colours * (entryBits / 8);
    }
    if (width == 0 || height == 0) {
        return say(why, whySize, "the picture has no pixels");
    }
    if (width > TGA_MAX_SIDE || height > TGA_MAX_SIDE) {
        snprintf(why, whySize, "%u x %u pixels, more than %d x %d", width, height, TGA_MAX_SIDE,
                 TGA_MAX_SIDE);
        return why;
    }
    if (at > size) {
        return say(why, whySize, "the file ends before its pixels begin");
    }

    PixelWalk walk(bytes, size, at, width, pixel, pixel == 4 ? masked : NULL);
    for (unsigned row = 0; row < height; ++row) {
        const char* problem = packed ? walk.packedRow() : walk.rawRow();
        if (problem) {
            // Rows as the picture shows them, counted from the top.
            const unsigned shown = descriptor & TOP_DOWN ? row : height - 1 - row;
            snprintf(why, whySize, "%s (row %u)", problem, shown);
            return why;
        }
    }
    return NULL;
}

// What a Targa 2.0 extension area says of the alpha: 1 that it is meant, 0 not, -1 there is none.
int extensionSaysAlpha(const unsigned char* bytes, size_t size) {
    static const char SIGNATURE[] = "TRUEVISION-XFILE."; // 18 bytes with its NUL, as in the file
    if (size < HEADER_SIZE + FOOTER_SIZE || memcmp(bytes + size - sizeof SIGNATURE, SIGNATURE, sizeof SIGNATURE) != 0) {
        return -1;
    }
    const unsigned long at = dword(bytes + size - FOOTER_SIZE);
    if (at < HEADER_SIZE || at > size - FOOTER_SIZE || size - FOOTER_SIZE - at < EXTENSION_SIZE ||
        word(bytes + at) != EXTENSION_SIZE) {
        return -1;
    }
    const unsigned type = bytes[at + ATTRIBUTES_TYPE];
    return type == 3 || type == 4;
}

// Whether the fourth byte of a 32-bit picture's pixels (the second of a greyscale one's of 16), or
// of its colour map's entries, is alpha to honour. An extension area's attributes type says so where there is one. Else, for pixels, the
// descriptor's attribute bits do: writers that leave the alpha unset (all 0) give none. The
// descriptor does not speak of a map's entries: their alpha is meant when it differs between them
// (all 0 is unset, all 255 opaque).
bool alphaMeant(const unsigned char* bytes, size_t size) {
    const unsigned type = bytes[2] & ~static_cast<unsigned>(RLE_FLAG);
    const bool pixels = (type == TRUE_COLOUR && bytes[16] == 32) || (type == GREYSCALE && bytes[16] == 16);
    const bool entries = type == COLOUR_MAPPED && bytes[1] == 1 && bytes[7] == 32;
    if (!pixels && !entries) {
        return false;
    }
    const int extension = extensionSaysAlpha(bytes, size);
    if (extension >= 0) {
        return extension == 1;
    }
    if (pixels) {
        return (bytes[17] & ALPHA_BITS) != 0;
    }
    const size_t map = HEADER_SIZE + bytes[0];
    const unsigned colours = word(bytes + 5);
    for (size_t at = map + 4 + 3; at < map + colours * 4 && at < size; at += 4) {
        if (bytes[at] != bytes[map + 3]) {
            return true;
        }
    }
    return false;
}

} // namespace

const char* tgaProblem(const unsigned char* bytes, size_t size, char* why, size_t whySize) {
    return walkTga(bytes, size, why, whySize, NULL);
}

FILE* openAssetFile(const char* path, const char* what, long& size, char* why, size_t whySize) {
    // Opened without waiting for a writer, so that a FIFO is seen for what it is.
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        snprintf(why, whySize, "cannot be opened (%s)", strerror(errno));
        return NULL;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        say(why, whySize, "cannot be read");
        return NULL;
    }
    if (const char* kind = notARegularFile(info.st_mode)) {
        close(fd);
        snprintf(why, whySize, "is %s, not a %s", kind, what);
        return NULL;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        snprintf(why, whySize, "cannot be opened (%s)", strerror(errno));
        close(fd);
        return NULL;
    }
    size = static_cast<long>(info.st_size);
    return file;
}

const char* notARegularFile(unsigned mode) {
    if (S_ISREG(mode)) {
        return NULL;
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    return S_ISSOCK(mode) ? "a socket" : "not a regular file";
}

namespace {

// The file's bytes, up to what any picture within the bounds needs, into OUT; NULL, else why not.
const char* readTgaFile(const char* path, TgaBytes& out, char* why, size_t whySize) {
    long size = 0;
    FILE* file = openAssetFile(path, "picture", size, why, whySize);
    if (!file) {
        return why;
    }
    // The loader reads no further than the picture, so neither need the check.
    size_t limit = MAX_FILE;
    if (fseek(file, 0, SEEK_END) == 0) {
        const long end = ftell(file);
        if (end >= 0 && static_cast<unsigned long>(end) < limit) {
            limit = static_cast<size_t>(end);
        }
        rewind(file);
    }
    out.data = static_cast<unsigned char*>(malloc(limit + 1));
    const char* problem = say(why, whySize, "no memory to check it");
    if (out.data) {
        out.size = fread(out.data, 1, limit, file);
        problem = ferror(file) ? say(why, whySize, "cannot be read") : NULL;
    }
    fclose(file);
    return problem;
}

// A greyscale picture with alpha, grey then alpha in two bytes a pixel (GIMP's export), as the
// 24-bit true colour the loader reads: each grey in all three channels, magenta where the alpha, if
// meant, is below half. Packets keep their counts and data cut short stays cut short, so the check
// then walks the copy as it would the file. False when there is no memory for it.
bool greyAlphaAsTrueColour(const unsigned char* bytes, size_t size, bool alpha, TgaBytes& out) {
    const unsigned width = word(bytes + 12), height = word(bytes + 14);
    const bool packed = (bytes[2] & RLE_FLAG) != 0;
    const bool bounded = width <= TGA_MAX_SIDE && height <= TGA_MAX_SIDE;
    const size_t pixels = bounded ? static_cast<size_t>(width) * height : 0;
    const size_t start = HEADER_SIZE + bytes[0];
    // A packet header a pixel at most, and one packet of 128 past the picture.
    out.data = static_cast<unsigned char*>(malloc(start + (pixels + 128) * 4));
    if (!out.data) {
        return false;
    }
    out.size = start < size ? start : size;
    memcpy(out.data, bytes, out.size);
    memset(out.data + 1, 0, 7);
    out.data[2] = TRUE_COLOUR | (packed ? RLE_FLAG : 0);
    out.data[16] = 24;
    out.data[17] = bytes[17] & ~static_cast<unsigned>(ALPHA_BITS);
    size_t in = start, done = 0;
    while (done < pixels && in < size) {
        unsigned count = 1, given = 1;
        if (packed) {
            const unsigned packet = bytes[in++];
            count = (packet & 0x7F) + 1;
            given = packet & RUN_PACKET ? 1 : count;
            out.data[out.size++] = static_cast<unsigned char>(packet);
        }
        for (unsigned i = 0; i < given; ++i, in += 2) {
            if (size - in < 2) {
                return true;
            }
            const bool seeThrough = alpha && bytes[in + 1] < HALF_ALPHA;
            out.data[out.size++] = seeThrough ? 255 : bytes[in];
            out.data[out.size++] = seeThrough ? 0 : bytes[in];
            out.data[out.size++] = seeThrough ? 255 : bytes[in];
        }
        done += count;
    }
    return true;
}

} // namespace

TgaBytes::~TgaBytes() { free(data); }

const char* tgaForLoader(const unsigned char* bytes, size_t size, TgaBytes& out, char* why, size_t whySize) {
    free(out.data);
    out.data = NULL;
    out.size = 0;
    const bool header = size >= HEADER_SIZE;
    if (header && bytes[1] == 0 && (bytes[2] & ~static_cast<unsigned>(RLE_FLAG)) == GREYSCALE && bytes[16] == 16) {
        const bool alpha = alphaMeant(bytes, size);
        if (!greyAlphaAsTrueColour(bytes, size, alpha, out)) {
            return say(why, whySize, "no memory to check it");
        }
        out.transparency = alpha ? TRANSPARENT_MAGENTA_AND_ALPHA : TRANSPARENT_NOTHING;
        return walkTga(out.data, out.size, why, whySize, NULL);
    }
    const unsigned colours = header ? word(bytes + 5) : 0;
    const unsigned entryBits = header ? bytes[7] : 0;
    const bool shortMap = header && bytes[1] == 1 && colours < PALETTE_ENTRIES &&
                          (entryBits == 16 || entryBits == 24 || entryBits == 32);
    // The header, the image ID and the map as given, black up to 256 entries, then the rest.
    size_t mapEnd = shortMap ? HEADER_SIZE + bytes[0] + static_cast<size_t>(colours) * (entryBits / 8) : size;
    size_t padding = static_cast<size_t>(PALETTE_ENTRIES - colours) * (entryBits / 8);
    if (!shortMap || mapEnd > size) {
        mapEnd = size;
        padding = 0;
    }
    out.data = static_cast<unsigned char*>(malloc(size + padding + 1));
    if (!out.data) {
        return say(why, whySize, "no memory to check it");
    }
    memcpy(out.data, bytes, mapEnd);
    memset(out.data + mapEnd, 0, padding);
    memcpy(out.data + mapEnd + padding, bytes + mapEnd, size - mapEnd);
    out.size = size + padding;
    if (padding > 0) {
        out.data[5] = PALETTE_ENTRIES & 0xFF;
        out.data[6] = PALETTE_ENTRIES >> 8;
    }
    const bool alpha = header && alphaMeant(bytes, size);
    const bool grey = header && (bytes[2] & ~static_cast<unsigned>(RLE_FLAG)) == GREYSCALE;
    out.transparency = alpha ? TRANSPARENT_MAGENTA_AND_ALPHA : grey ? TRANSPARENT_NOTHING : TRANSPARENT_MAGENTA;
    const bool mapped = header && bytes[1] == 1;
    const char* problem = walkTga(out.data, out.size, why, whySize, alpha && !mapped ? out.data : NULL);
    // The map's entries as given, not the black that fills it up, which no pixel should use.
    const size_t map = HEADER_SIZE + (header ? bytes[0] : 0);
    for (size_t at = map; !problem && alpha && mapped && at < map + colours * 4; at += 4) {
        maskIfSeeThrough(out.data + at);
    }
    return problem;
}

const char* tgaFileForLoader(const char* path, TgaBytes& out, char* why, size_t whySize) {
    TgaBytes file;
    const char* problem = readTgaFile(path, file, why, whySize);
    return problem ? problem : tgaForLoader(file.data, file.size, out, why, whySize);
}

const char* tgaFileProblem(const char* path, char* why, size_t whySize) {
    TgaBytes file;
    const char* problem = readTgaFile(path, file, why, whySize);
    return problem ? problem : tgaProblem(file.data, file.size, why, whySize);
}
