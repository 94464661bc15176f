// What charge-measure writes about the handheld it ran on: the figures it timed, and what the
// handheld says of itself (its SDRAM controller's timings and its core clock through /dev/mem, read
// only; its kernel; its model from the buttons' idle bits; its firmware), as charge-measured.txt's
// "key = value" lines.
#ifndef CHARGE_MEASURE_H
#define CHARGE_MEASURE_H

#include <stdint.h>

#include <cstdio>
#include <string>

// The physical addresses read, all in the MMSP2's I/O space (the kernel's mmsp2-regs.h), and the
// one window mapped over them: 64 KB, read only.
static const uint32_t IO_WINDOW = 0xC0000000u;
static const uint32_t IO_WINDOW_SIZE = 0x10000u;
static const uint32_t FPLLVSET_AT = 0xC0000912u;  // the core's PLL, as the boot loader set it (16 bits)
static const uint32_t MEMCFGX_AT = 0xC0003800u;   // the SDRAM controller (16 bits each)
static const uint32_t MEMTIMEX0_AT = 0xC0003802u;
static const uint32_t MEMTIMEX1_AT = 0xC0003804u;
static const uint32_t EMULATION_AT = 0xC000FF00u; // the project's emulated board only (32 bits)

// What the project's emulated GP2X board reads at EMULATION_AT: "QEMU" in ASCII.
static const uint32_t EMULATED_BOARD_MARK = 0x554D4551u;

// A register's value; read is false when it could not be read (no device, no mapping, a fault).
struct RegisterRead {
    bool read;
    uint32_t value;
};

struct BoardRegisters {
    RegisterRead fpllvset;
    RegisterRead memcfgx;
    RegisterRead memtimex0;
    RegisterRead memtimex1;
    RegisterRead emulation;
    char why[128]; // why none could be read; empty when the window was mapped
};

// Reads the registers from MEMORY_DEVICE (/dev/mem on the handheld), opened O_RDONLY | O_SYNC and
// mapped PROT_READ: nothing is written. A fault on any read (no register there) leaves that one
// unread and the others as they are.
BoardRegisters readBoardRegisters(const char* memoryDevice);

// A PLL's output from its value register, as the kernel's generic.c computes it from the 7.3728 MHz
// crystal: (M + 8) * Fin / ((P + 2) * 2^S), M bits 15:8, P bits 7:2, S bits 1:0.
unsigned long pllHz(uint16_t value);

// The handheld's model from the button word's idle bits (the buttons' own bits 0 to 17 left out):
// "F100" (Open2x's kernel 0xFFF00000, the maker's 0xFFF80000), "F200" (0x00080000), else NULL.
const char* modelOfButtonWord(uint32_t word);

// The published kind of blit, as a plain loop: PIXELS 32-bit pixels (0x00RRGGBB) to RGB565 into
// TARGET, two pixels a word, the first in the low half. PIXELS is even.
void blitToRgb565(const uint32_t* source, uint32_t* target, int pixels);

// Everything the file holds.
struct Measurement {
    double framesPerSecond;
    double screenCopyMs;
    double memoryBlitMs;
    double memoryFillMs;
    BoardRegisters registers;
    char kernel[384];   // uname -r; the version line
    bool buttonsRead;
    uint32_t buttonWord;
    char firmware[160]; // where it was found: what it says; empty: unknown
};

// The kernel's release and version line, from uname and /proc/version.
void describeKernel(char* text, unsigned long size);

// One button word from DEVICE (/dev/GPIO), read once without waiting; false when none came.
bool readButtonWord(const char* device, uint32_t& word);

// The firmware's name or version from the first of FILES (NULL-ended) that holds a line of text,
// as "FILE: LINE"; empty when none does.
void describeFirmware(const char* const* files, char* text, unsigned long size);

// The file's lines, in order: frames_per_second, screen_copy_ms, memory_blit_ms, memory_fill_ms,
// memtimex0, memtimex1, memcfgx, fclk_hz, kernel, model, firmware, emulated. Whether all were
// written.
bool writeMeasurement(std::FILE* out, const Measurement& m);

// The name the file is written under before it replaces PATH: beside it, in the same folder, so
// that the rename stays on one file system.
std::string temporaryBeside(const std::string& path);

// Replaces PATH with the measurement's file so that a switch-off at any moment leaves the old file
// or the new one whole, never a part of one: written to temporaryBeside(PATH), fsync'ed, renamed
// over PATH and fsync'ed again there, then PATH's folder fsync'ed, all before it returns (the card's FAT under Linux 2.4
// otherwise waits up to 30 s in dirty buffers). False with WHY saying which step failed and why;
// the temporary file is then gone and PATH as it was.
bool saveMeasurement(const std::string& path, const Measurement& m, std::string& why);

#endif
