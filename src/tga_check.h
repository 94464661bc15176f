// Checks a Targa file before the library's loader sees it: that loader trusts the file and writes
// past its buffers on a damaged one, so anything it would misread is refused here first.
#ifndef CHARGE_TGA_CHECK_H
#define CHARGE_TGA_CHECK_H

#include <stddef.h>
#include <stdio.h>

// The largest picture taken, each way: more than three times the screen, yet at most 4 MiB
// while the loader holds it at 32 bits, next to its 16-bit copy, on a handheld with 64 MB.
enum { TGA_MAX_SIDE = 1024 };

// NULL when the loader may be given these bytes, else why not (in the caller's buffer).
const char* tgaProblem(const unsigned char* bytes, size_t size, char* why, size_t whySize);

// The same for a file; one that cannot be read is refused too, and so is anything but a regular
// file, whose reading could block (a FIFO, a device) or fail (a directory).
const char* tgaFileProblem(const char* path, char* why, size_t whySize);

// NULL for the mode of a regular file, else what the file is instead, for example "a FIFO".
const char* notARegularFile(unsigned mode);

// An asset file opened for reading, without waiting for a FIFO's writer, with its size in SIZE;
// NULL, having said in WHY why not ("is a FIFO, not a WHAT", WHAT being "picture" or "sound").
FILE* openAssetFile(const char* path, const char* what, long& size, char* why, size_t whySize);

// How a picture's transparent pixels are told: by magenta alone; by its alpha too, whose pixels below
// half are made magenta in the copy the loader gets; or not at all, in a greyscale picture, which
// cannot hold magenta.
enum TgaTransparency { TRANSPARENT_MAGENTA, TRANSPARENT_MAGENTA_AND_ALPHA, TRANSPARENT_NOTHING };

// A Targa file's bytes as the loader is to be given them, the one owner of their memory.
class TgaBytes {
public:
    TgaBytes() : data(NULL), size(0), transparency(TRANSPARENT_MAGENTA) {}
    ~TgaBytes();
    unsigned char* data;
    size_t size;
    TgaTransparency transparency;

private:
    TgaBytes(const TgaBytes&);
    TgaBytes& operator=(const TgaBytes&);
};

// NULL and the bytes to load when the loader may be given the file, else why not. A colour map of
// fewer than 256 entries, as GIMP's indexed export and ImageMagick's palette type write, is filled
// up to 256 with black in the copy: the loader would leave the missing entries uninitialised. A
// 32-bit picture or colour map whose alpha is meant has its pixels (entries) below half alpha made
// magenta in the copy: the loader would drop the alpha and draw their colour, mostly black. A
// greyscale picture with alpha, which the loader does not read, becomes 24-bit true colour.
const char* tgaForLoader(const unsigned char* bytes, size_t size, TgaBytes& out, char* why, size_t whySize);
const char* tgaFileForLoader(const char* path, TgaBytes& out, char* why, size_t whySize);

#endif
