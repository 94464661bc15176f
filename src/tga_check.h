// Checks a Targa file before the library's loader sees it: that loader trusts the file and writes
// past its buffers on a damaged one, so anything it would misread is refused here first.
#ifndef CHARGE_TGA_CHECK_H
#define CHARGE_TGA_CHECK_H

#include <stddef.h>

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

// A Targa file's bytes as the loader is to be given them, the one owner of their memory.
class TgaBytes {
public:
    TgaBytes() : data(NULL), size(0) {}
    ~TgaBytes();
    unsigned char* data;
    size_t size;

private:
    TgaBytes(const TgaBytes&);
    TgaBytes& operator=(const TgaBytes&);
};

// NULL and the bytes to load when the loader may be given the file, else why not. A colour map of
// fewer than 256 entries, as GIMP's indexed export and ImageMagick's palette type write, is filled
// up to 256 with black in the copy: the loader would leave the missing entries uninitialised.
const char* tgaForLoader(const unsigned char* bytes, size_t size, TgaBytes& out, char* why, size_t whySize);
const char* tgaFileForLoader(const char* path, TgaBytes& out, char* why, size_t whySize);

#endif
