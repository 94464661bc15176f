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

#endif
