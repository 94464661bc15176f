// What the handheld says of itself, and the file that holds it with the figures measured.
#include "measure.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The crystal every PLL of the MMSP2 multiplies (the kernel's CLOCK_TICK_RATE).
const unsigned long CRYSTAL_HZ = 7372800;

// The buttons' own bits in the button word; the rest is what the kernel's driver sets when idle.
const uint32_t BUTTON_BITS = 0x0003FFFFu;

sigjmp_buf g_fault;

extern "C" void onFault(int) { siglongjmp(g_fault, 1); }

// One read of a register, surviving a bus fault where there is no register to read.
RegisterRead guardedRead(const volatile unsigned char* window, uint32_t address, int bytes) {
    struct sigaction action, oldBus, oldSegv;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onFault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &oldBus);
    sigaction(SIGSEGV, &action, &oldSegv);
    volatile RegisterRead got = {false, 0};
    if (sigsetjmp(g_fault, 1) == 0) {
        const volatile unsigned char* at = window + (address - IO_WINDOW);
        got.value = bytes == 2 ? *reinterpret_cast<const volatile uint16_t*>(at)
                               : *reinterpret_cast<const volatile uint32_t*>(at);
        got.read = true;
    }
    sigaction(SIGBUS, &oldBus, NULL);
    sigaction(SIGSEGV, &oldSegv, NULL);
    const RegisterRead result = {got.read, got.value};
    return result;
}

// The first line of PATH that holds more than blanks, without its line end; false when none does.
bool firstLine(const char* path, char* text, unsigned long size) {
    std::FILE* file = std::fopen(path, "r");
    bool found = false;
    char line[256];
    while (file && !found && std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        const char* start = line + std::strspn(line, " \t");
        found = *start != '\0';
        if (found) {
            std::snprintf(text, size, "%s", start);
        }
    }
    if (file) {
        std::fclose(file);
    }
    return found;
}

void hex(std::FILE* out, const char* key, const RegisterRead& r, int digits) {
    if (r.read) {
        std::fprintf(out, "%s = 0x%0*lX\n", key, digits, static_cast<unsigned long>(r.value));
    } else {
        std::fprintf(out, "%s = unreadable\n", key);
    }
}

} // namespace

BoardRegisters readBoardRegisters(const char* memoryDevice) {
    BoardRegisters r;
    std::memset(&r, 0, sizeof r);
    const int fd = open(memoryDevice, O_RDONLY | O_SYNC);
    if (fd < 0) {
        std::snprintf(r.why, sizeof r.why, "%s cannot be opened: %s", memoryDevice, std::strerror(errno));
        return r;
    }
    void* mapped = mmap64(NULL, IO_WINDOW_SIZE, PROT_READ, MAP_SHARED, fd, static_cast<off64_t>(IO_WINDOW));
    const int mapError = errno;
    close(fd);
    if (mapped == MAP_FAILED) {
        std::snprintf(r.why, sizeof r.why, "%s cannot be mapped at 0x%08lX: %s", memoryDevice,
                      static_cast<unsigned long>(IO_WINDOW), std::strerror(mapError));
        return r;
    }
    const volatile unsigned char* window = static_cast<const volatile unsigned char*>(mapped);
    r.fpllvset = guardedRead(window, FPLLVSET_AT, 2);
    r.memcfgx = guardedRead(window, MEMCFGX_AT, 2);
    r.memtimex0 = guardedRead(window, MEMTIMEX0_AT, 2);
    r.memtimex1 = guardedRead(window, MEMTIMEX1_AT, 2);
    r.emulation = guardedRead(window, EMULATION_AT, 4);
    munmap(mapped, IO_WINDOW_SIZE);
    return r;
}

unsigned long pllHz(uint16_t value) {
    const unsigned long m = (value >> 8) & 0xFF, p = (value >> 2) & 0x3F, s = value & 0x3;
    // In 64 bits: (M + 8) times the crystal passes 32.
    return static_cast<unsigned long>((m + 8) * static_cast<unsigned long long>(CRYSTAL_HZ) / ((p + 2) << s));
}

const char* modelOfButtonWord(uint32_t word) {
    switch (word & ~BUTTON_BITS) {
    case 0xFFF00000u: // Open2x's F100 kernel
    case 0xFFF80000u: // the maker's F100 kernel
        return "F100";
    case 0x00080000u:
        return "F200";
    default:
        return NULL;
    }
}

namespace {

inline uint32_t rgb565(uint32_t pixel) {
    return ((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F);
}

} // namespace

void blitToRgb565(const uint32_t* source, uint32_t* target, int pixels) {
    for (int i = 0; i < pixels; i += 2) {
        target[i / 2] = rgb565(source[i]) | rgb565(source[i + 1]) << 16;
    }
}

void describeKernel(char* text, unsigned long size) {
    struct utsname name;
    const char* release = uname(&name) == 0 ? name.release : "unknown";
    char version[256];
    if (!firstLine("/proc/version", version, sizeof version)) {
        std::snprintf(version, sizeof version, "%s", "no /proc/version");
    }
    std::snprintf(text, size, "%s; %s", release, version);
}

bool readButtonWord(const char* device, uint32_t& word) {
    const int fd = open(device, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    uint32_t got = 0;
    const bool whole = read(fd, &got, sizeof got) == static_cast<ssize_t>(sizeof got);
    close(fd);
    if (whole) {
        word = got;
    }
    return whole;
}

void describeFirmware(const char* const* files, char* text, unsigned long size) {
    text[0] = '\0';
    for (; *files; ++files) {
        char line[128];
        if (firstLine(*files, line, sizeof line)) {
            std::snprintf(text, size, "%s: %s", *files, line);
            return;
        }
    }
}

bool writeMeasurement(std::FILE* out, const Measurement& m) {
    std::fprintf(out, "frames_per_second = %.2f\n", m.framesPerSecond);
    std::fprintf(out, "screen_copy_ms = %.3f\n", m.screenCopyMs);
    std::fprintf(out, "memory_blit_ms = %.3f\n", m.memoryBlitMs);
    std::fprintf(out, "memory_fill_ms = %.3f\n", m.memoryFillMs);
    hex(out, "memtimex0", m.registers.memtimex0, 4);
    hex(out, "memtimex1", m.registers.memtimex1, 4);
    hex(out, "memcfgx", m.registers.memcfgx, 4);
    if (m.registers.fpllvset.read) {
        std::fprintf(out, "fclk_hz = %lu\n", pllHz(static_cast<uint16_t>(m.registers.fpllvset.value)));
    } else {
        std::fprintf(out, "fclk_hz = unreadable\n");
    }
    std::fprintf(out, "kernel = %s\n", m.kernel);
    const char* model = m.buttonsRead ? modelOfButtonWord(m.buttonWord) : NULL;
    std::fprintf(out, "model = %s\n", model ? model : "unknown");
    std::fprintf(out, "firmware = %s\n", m.firmware[0] ? m.firmware : "unknown");
    if (m.registers.emulation.read) {
        std::fprintf(out, "emulated = %s\n", m.registers.emulation.value == EMULATED_BOARD_MARK ? "yes" : "no");
    } else {
        std::fprintf(out, "emulated = unreadable\n");
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}

std::string temporaryBeside(const std::string& path) { return path + ".new"; }

namespace {

// PATH's folder, as a path that opens it.
std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// WHY gets STEP and the error it met.
bool failed(std::string& why, const std::string& step, int error) {
    why = step + ": " + std::strerror(error);
    return false;
}

// The measurement in the file FD, on the card when it returns true. FD stays open.
bool writeAndSync(int fd, const Measurement& m, std::string& why) {
    const int copy = dup(fd);
    std::FILE* out = copy < 0 ? NULL : fdopen(copy, "w");
    if (!out) {
        const int error = errno;
        if (copy >= 0) {
            close(copy);
        }
        return failed(why, "cannot write it", error);
    }
    const bool written = writeMeasurement(out, m);
    int error = errno;
    const bool synced = written && fsync(fileno(out)) == 0;
    error = written && !synced ? errno : error;
    const bool closed = std::fclose(out) == 0;
    error = synced && !closed ? errno : error;
    if (!written) {
        return failed(why, "cannot write it", error);
    }
    if (!synced) {
        return failed(why, "cannot flush it to the card (fsync)", error);
    }
    return closed || failed(why, "cannot close it", error);
}

} // namespace

bool saveMeasurement(const std::string& path, const Measurement& m, std::string& why) {
    const std::string temporary = temporaryBeside(path);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return failed(why, "cannot create " + temporary, errno);
    }
    if (!writeAndSync(fd, m, why)) {
        close(fd);
        unlink(temporary.c_str());
        why = temporary + ": " + why;
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return failed(why, "cannot rename " + temporary + " over it", error);
    }
    // Linux 2.4's FAT makes the renamed entry blank and fills in its size and first cluster only
    // when the file's inode is written back: the file is synced again under its new name, or the
    // card would hold it empty, its cluster lost.
    const bool renamedSynced = fsync(fd) == 0;
    const int renamedError = errno;
    close(fd);
    if (!renamedSynced) {
        return failed(why, "cannot flush it to the card under its name (fsync)", renamedError);
    }
    // The rename is the folder's: on the card only once the folder is synced too.
    const std::string folder = folderOf(path);
    const int dir = open(folder.c_str(), O_RDONLY);
    if (dir < 0) {
        return failed(why, "cannot open its folder " + folder + " to flush it", errno);
    }
    const bool synced = fsync(dir) == 0;
    const int error = errno;
    close(dir);
    return synced || failed(why, "cannot flush its folder " + folder + " to the card (fsync)", error);
}
