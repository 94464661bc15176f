// Test surroundings: a private Xvfb, a HOME whose ALSA output goes nowhere, scratch folders, waiting.
#ifndef CHARGE_TEST_ENV_H
#define CHARGE_TEST_ENV_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

// True once the condition holds, false when the limit passes first.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Starts Xvfb on a free display and points DISPLAY at it until destroyed.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const char* screen = "320x240x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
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

    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string savedHome_;
};

#endif
