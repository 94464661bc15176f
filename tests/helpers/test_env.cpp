// Test surroundings: a private Xvfb, a HOME whose ALSA output goes nowhere, scratch folders, waiting.
#include "test_env.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// A file that cannot be opened leaves the stream buffer unopened, so nothing is inserted and the
// result is empty.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The condition is checked before the deadline, so one already true returns true even with a zero
// limit; otherwise it is polled about every millisecond.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

VirtualDisplay::VirtualDisplay(const char* screen, bool pointDisplayHere) {
    int ready[2];
    // If the pipe cannot be made, pid_ stays -1 and name_ empty, so ready() is false.
    if (pipe(ready) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Xvfb picks a free display and writes its number to the pipe once it accepts clients.
        close(ready[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        // Reached only when Xvfb could not be run; _exit skips the exit handlers inherited from
        // the test.
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    char c;
    // Reads the display number a byte at a time until a newline, end of file, or ten seconds
    // without data; a failed fork skips the loop.
    while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) {
        name_ = ":" + number;
        if (pointDisplayHere) {
            setenv("DISPLAY", name_.c_str(), 1);
            pointed_ = true;
        }
    }
}

VirtualDisplay::~VirtualDisplay() {
    end(SIGTERM);
    if (pointed_) {
        unsetenv("DISPLAY");
    }
}

bool VirtualDisplay::end(int signalNumber) {
    if (pid_ <= 0) {
        return false;
    }
    // waitpid reaps the server, and setting pid_ to -1 makes later calls and the destructor do
    // nothing.
    kill(pid_, signalNumber);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return true;
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/charge_test.XXXXXX";
    // mkdtemp replaces the X's in place; on failure dir_ stays empty and the destructor removes
    // nothing.
    if (mkdtemp(tmpl)) {
        dir_ = tmpl;
    }
}

TempDir::~TempDir() {
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

NullSoundHome::NullSoundHome(bool soundWorks) {
    if (dir_.path().empty()) {
        return;
    }
    // Only the default PCM differs between the two modes; the control line is the same.
    std::ofstream(dir_.path() + "/.asoundrc")
        << (soundWorks ? "pcm.!default { type null }\n" : "pcm.!default { type hw card 31 }\n")
        << "ctl.!default { type hw card 0 }\n";
    if (const char* home = std::getenv("HOME")) {
        savedHome_ = home;
    }
    setenv("HOME", dir_.path().c_str(), 1);
}

NullSoundHome::~NullSoundHome() {
    // An empty saved HOME, including one that was unset, leaves HOME unset.
    if (savedHome_.empty()) {
        unsetenv("HOME");
    } else {
        setenv("HOME", savedHome_.c_str(), 1);
    }
}

FifoDevice::FifoDevice() : path_(dir_.path() + "/GPIO") {
    if (mkfifo(path_.c_str(), 0600) == 0) {
        // Read-write opening succeeds without a reader, and non-blocking makes send fail instead
        // of waiting when the FIFO is full.
        writer_ = open(path_.c_str(), O_RDWR | O_NONBLOCK);
    }
}

FifoDevice::~FifoDevice() {
    if (writer_ >= 0) {
        close(writer_);
    }
}

bool FifoDevice::send(const void* bytes, std::size_t n) const {
    // With writer_ at -1 the write fails and this returns false; a partial write also counts as
    // failure.
    return write(writer_, bytes, n) == static_cast<ssize_t>(n);
}
