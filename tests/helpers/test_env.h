// Test surroundings: a private Xvfb, a HOME whose ALSA output goes nowhere, scratch folders, waiting.
#ifndef CHARGE_TEST_ENV_H
#define CHARGE_TEST_ENV_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// A file's whole text; empty when it cannot be read.
std::string readText(const std::string& path);

// True once the condition holds, false when the limit passes first.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Starts Xvfb on a free display and, unless told not to, points DISPLAY at it until destroyed.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const char* screen = "320x240x24", bool pointDisplayHere = true);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return !name_.empty(); }
    // ":N".
    const std::string& name() const { return name_; }
    // The X server's process, as a player's session would lose it.
    pid_t serverPid() const { return pid_; }
    // Ends the server with SIGNAL and waits for it; false when it had gone already.
    bool end(int signalNumber);

private:
    pid_t pid_ = -1;
    std::string name_;
    bool pointed_ = false;
};

// A temporary, empty folder, removed with whatever was put in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

// A temporary HOME with an .asoundrc that sends ALSA's default PCM to the
// null device, so the library's sound system runs without a sound card; or,
// with soundWorks false, to a card that does not exist, so it cannot start.
class NullSoundHome {
public:
    explicit NullSoundHome(bool soundWorks = true);
    ~NullSoundHome();
    NullSoundHome(const NullSoundHome&) = delete;
    NullSoundHome& operator=(const NullSoundHome&) = delete;
    // The HOME itself, where a player's own ~/.allegrorc would be.
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string savedHome_;
};

// A FIFO in a private folder plays the button device; the test holds its write end.
class FifoDevice {
public:
    FifoDevice();
    ~FifoDevice();
    FifoDevice(const FifoDevice&) = delete;
    FifoDevice& operator=(const FifoDevice&) = delete;

    const char* path() const { return path_.c_str(); }
    bool ready() const { return writer_ >= 0; }
    // True when all N bytes went in.
    bool send(const void* bytes, std::size_t n) const;
    bool sendWord(std::uint32_t word) const { return send(&word, sizeof word); }

private:
    TempDir dir_;
    std::string path_;
    int writer_ = -1;
};

#endif
