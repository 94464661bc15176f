/* A probe of the emulated GP2X's drivers (not shipped), booted as init instead of the firmware's
 * start-up (emulated-handheld.sh boot --board gp2x --probe): on the handheld's own kernel, it asks
 * the handheld's drivers what the game's library asks them and says each answer on the serial
 * console in one line, then powers off. Built by the handheld's toolchain (the old ARM ABI, glibc
 * 2.3.5), as the game is.
 *   - the kernel: its version line;
 *   - the screen, /dev/fb/0 (devfs): its fixed and variable information, then a test card
 *     drawn on it (left half red, right half blue) for the emulator's screendump;
 *   - the buttons, /dev/GPIO made as the firmware makes it (mknod c 253 0): one word idle, then
 *     each word read that differs from the last ("buttons:" lines, until one holds START, bit 8,
 *     or 20 s have passed); then what an ioctl with argument 0 answers, which the maker's driver
 *     takes for "switch the LCD off", and, once the word changes again (or 20 s have passed), one
 *     with argument 1, "on";
 *   - the sound, /dev/sound/dsp: what SETFMT, CHANNELS and SPEED answer, one write and a close. */
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/soundcard.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#define CHARGE_SERIAL_CONSOLE "/dev/ttyS0"
#include "serial_console.h"
#include "../../../src/button_word.h"

static void kernel(void) {
    char version[256];
    int fd = open("/proc/version", O_RDONLY);
    ssize_t got = fd < 0 ? -1 : read(fd, version, sizeof version - 1);
    if (got <= 0) {
        say("probe: no /proc/version: %s\n", strerror(errno));
        return;
    }
    version[got] = '\0';
    say("probe: kernel: %s", version);
    close(fd);
}

static void screen(void) {
    struct fb_fix_screeninfo fix;
    struct fb_var_screeninfo var;
    int fd = open("/dev/fb/0", O_RDWR);
    if (fd < 0 || ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0 || ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0) {
        say("probe: screen: /dev/fb/0 does not answer: %s\n", strerror(errno));
        return;
    }
    say("probe: screen: %ux%u %u bits, visual %u, line_length %u, smem_len %u, pixclock %u\n", var.xres,
        var.yres, var.bits_per_pixel, fix.visual, fix.line_length, fix.smem_len, var.pixclock);
    unsigned short* pixels = mmap(0, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        say("probe: screen: no mapping: %s\n", strerror(errno));
        return;
    }
    unsigned x, y;
    for (y = 0; y < var.yres; y++) {
        for (x = 0; x < var.xres; x++) {
            pixels[y * (fix.line_length / 2) + x] = x < var.xres / 2 ? 0xf800 : 0x001f;
        }
    }
    say("probe: screen: test card drawn\n");
}

/* Says each word read from FD that differs from *LAST, until one holds a bit of UNTIL (0: until
 * the first change) or 20 s have passed. */
static void words(int fd, unsigned long* last, unsigned long until) {
    time_t start = time(0);
    while (time(0) - start < 20) {
        struct timespec pause = {0, 10 * 1000 * 1000};
        unsigned long word = *last;
        read(fd, &word, sizeof word);
        if (word != *last) {
            say("probe: buttons: 0x%08lx\n", word);
            *last = word;
            if (!until || (word & until)) {
                return;
            }
        }
        nanosleep(&pause, 0);
    }
}

static void buttons(void) {
    unsigned long word = 0;
    mknod("/dev/GPIO", S_IFCHR | 0666, makedev(253, 0));
    int fd = open("/dev/GPIO", O_RDWR | O_NONBLOCK);
    if (fd < 0 || read(fd, &word, sizeof word) != sizeof word) {
        say("probe: buttons: /dev/GPIO does not answer: %s\n", strerror(errno));
        return;
    }
    say("probe: buttons: idle 0x%08lx\n", word);
    words(fd, &word, BUTTON_START);
    /* The maker's MMSP2key_ioctl switches on its argument, whatever the request. */
    say("probe: buttons: ioctl with argument 0 answered %d\n", ioctl(fd, 0, 0));
    words(fd, &word, 0);
    say("probe: buttons: ioctl with argument 1 answered %d\n", ioctl(fd, 0, 1));
    close(fd);
}

static void sound(void) {
    int fd = open("/dev/sound/dsp", O_WRONLY);
    int format = AFMT_U8, channels = 1, speed = 22050;
    static short silence[4096];
    if (fd < 0) {
        say("probe: sound: /dev/sound/dsp does not open: %s\n", strerror(errno));
        return;
    }
    int f = ioctl(fd, SNDCTL_DSP_SETFMT, &format);
    int c = ioctl(fd, SNDCTL_DSP_CHANNELS, &channels);
    int s = ioctl(fd, SNDCTL_DSP_SPEED, &speed);
    say("probe: sound: asked u8 mono 22050, answered format 0x%x (%d), channels %d (%d), speed %d (%d)\n", format,
        f, channels, c, speed, s);
    ssize_t wrote = write(fd, silence, sizeof silence);
    say("probe: sound: wrote %ld of %lu bytes\n", (long)wrote, (unsigned long)sizeof silence);
    close(fd);
    say("probe: sound: closed\n");
}

int main(void) {
    mount("proc", "/proc", "proc", 0, 0);
    kernel();
    screen();
    buttons();
    sound();
    say("probe: done\n");
    sync();
    reboot(RB_AUTOBOOT);
    return 0;
}
