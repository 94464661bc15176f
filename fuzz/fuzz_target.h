// What the two fuzz targets share: the library started without a screen, as the game converts
// images (16-bit colour), and each input written to a file so the loaders read it as the game's do.
#ifndef CHARGE_FUZZ_TARGET_H
#define CHARGE_FUZZ_TARGET_H

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzFile {
public:
    explicit FuzzFile(const char* extension) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ = std::string(dir) + "/charge-fuzz-" + std::to_string(getpid()) + extension;
        install_allegro(SYSTEM_NONE, &errno, std::atexit);
        set_color_depth(16);
        // CHARGE_FUZZ_UNCHECKED=1: feed the loader directly, to count what the check keeps from it.
        const char* unchecked = std::getenv("CHARGE_FUZZ_UNCHECKED");
        checked_ = !(unchecked && *unchecked == '1');
    }
    ~FuzzFile() { std::remove(path_.c_str()); }

    bool checked() const { return checked_; }

    const char* write(const unsigned char* data, size_t size) {
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
            std::abort();
        }
        return path_.c_str();
    }

private:
    std::string path_;
    bool checked_;
};

#endif
