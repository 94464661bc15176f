/*
 * The GP2X F100: MagicEyes' MMSP2 (an ARM920T and its peripherals) as Open2x's Linux 2.4.26
 * drives it. Written for charge's tests from that kernel's own drivers, not from a datasheet:
 * each behaviour below names the driver that needs it, and whatever no driver asks for is left
 * out. Registers the kernel only writes and reads back are kept as written.
 *
 * Serial ports: the first is UART0 (the kernel's console), the second takes 32-bit button
 * words (bit N pressed, in the layout the kernel's mmsp2-key driver reads), the third is UART1.
 * What the AC97's DMA plays goes to QEMU's audio (-audiodev) at the rate the codec was set to,
 * fragment after fragment as the handheld plays them: the emulated core restarts the DMA later
 * than a 200 MHz one would, and that delay is neither heard nor allowed to slow the stream.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/units.h"
#include "qemu/timer.h"
#include "qemu/bswap.h"
#include "qemu/host-utils.h"
#include "qemu/error-report.h"
#include "qapi/error.h"
#include "hw/boards.h"
#include "hw/irq.h"
#include "hw/arm/boot.h"
#include "chardev/char-fe.h"
#include "chardev/char.h"
#include "sysemu/sysemu.h"
#include "sysemu/runstate.h"
#include "sysemu/reset.h"
#include "exec/address-spaces.h"
#include "ui/console.h"
#include "audio/audio.h"
#include "cpu.h"
#include "qom/object.h"

#define GP2X_IO_BASE 0xc0000000
#define GP2X_IO_SIZE 0x10000
/* The kernel takes 32 MB whatever the boot tags say, and keeps its framebuffer and the sound
 * buffers above that (include/asm-arm/arch-mmsp2/hardware.h, PA_ARM940_BASE with shadow on). */
#define GP2X_RAM_SIZE (64 * MiB)
#define GP2X_LINUX_RAM (32 * MiB)
#define GP2X_BOARD_ID 395 /* MACH_TYPE_MMSP2_MDK */
#define GP2X_CRYSTAL_HZ 7372800 /* CLOCK_TICK_RATE, arch-mmsp2/timex.h */

#define LCD_WIDTH 320
#define LCD_HEIGHT 240

/* Main interrupt sources (include/asm-arm/arch-mmsp2/irqs.h). */
enum {
    IRQ_TIMER = 5,
    IRQ_DMA = 9,
    IRQ_UART = 10,
    IRQ_AC97 = 19,
};

/* Register offsets from GP2X_IO_BASE (include/asm-arm/arch-mmsp2/mmsp2-regs.h). */
enum {
    DMAINT = 0x0000,
    DMA_CHANNELS = 0x0200, /* 16 channels of 0x10 bytes */
    INTC = 0x0800,
    PLL = 0x0910,
    TIMER = 0x0a00,
    RTC = 0x0c00,
    AC97 = 0x0e00,
    AC97_CODEC = 0x0f00,
    GPIO_ALTFNHI = 0x1040,
    GPIO_EVTTYPHI = 0x10a0,
    GPIO_PINLVL = 0x1180,
    UARTS = 0x1200, /* 4 ports of 0x20 bytes */
    UINTSTAT = 0x1280,
    MLC_OVLAY_CNTR = 0x2880,
    MLC_RGB_CNTL = 0x28da,
    MLC_RGB_HW = 0x290c,
    MLC_RGB_OADR_L = 0x290e,
    MLC_RGB_OADR_H = 0x2910,
};

#define DMA_COUNT 16
#define UART_COUNT 4
#define UART_FIFO 16
/* dma.c: the sound driver's channel writes to the AC97 at 0xC0000E00, its device DMA_AC97_LRPCM_OUT */
#define DMA_TARGET_AC97 0xc0000e00
#define DMA_DEVICE_AC97_OUT 24
#define PCM_RING (256 * KiB)

typedef struct {
    uint8_t rx[UART_FIFO];
    int rx_head, rx_count;
    CharBackend chr;
} Gp2xUart;

typedef struct Gp2xMachineState Gp2xMachineState;

typedef struct {
    Gp2xMachineState *board;
    int channel;
    QEMUTimer *done;
    bool running;
} Gp2xDma;

struct Gp2xMachineState {
    MachineState parent;
    ARMCPU *cpu;
    qemu_irq cpu_irq;
    MemoryRegion io;
    /* Every 16-bit register of the I/O block, as last written. */
    uint16_t reg[GP2X_IO_SIZE / 2];

    /* Interrupt controller, the S3C2410's layout (arch/arm/mach-mmsp2/irq.c). */
    uint32_t srcpend, intmask;

    /* Timer: one free-running count and four match registers (arch-mmsp2/time.h). */
    uint32_t tcount_at_base, tmatch[4];
    int64_t tcount_base_ns;
    bool tcount_running;
    QEMUTimer *match_timer[4];

    Gp2xUart uart[UART_COUNT];
    Gp2xDma dma[DMA_COUNT];

    uint16_t codec[64]; /* AC97 codec registers, word-addressed */
    QEMUSoundCard card;
    SWVoiceOut *voice;
    uint32_t voice_rate;
    uint8_t pcm[PCM_RING]; /* what the DMA has handed the codec and it has not yet played */
    size_t pcm_head, pcm_count;
    int64_t pcm_until; /* when the codec has played the last fragment handed to it */
    uint32_t buttons;   /* pressed buttons, the mmsp2-key driver's bit layout */
    uint8_t word[4];
    int word_have;
    CharBackend button_chr;

    QemuConsole *con;
    int64_t rtc_base;
};

#define TYPE_GP2X_MACHINE MACHINE_TYPE_NAME("gp2x")
DECLARE_INSTANCE_CHECKER(Gp2xMachineState, GP2X_MACHINE, TYPE_GP2X_MACHINE)

static uint16_t *reg16(Gp2xMachineState *s, hwaddr offset)
{
    return &s->reg[(offset & (GP2X_IO_SIZE - 1)) >> 1];
}

/* ---- interrupt controller ---------------------------------------------------------------- */

static uint32_t gp2x_levels(Gp2xMachineState *s)
{
    uint32_t level = 0;
    int i;

    /* time.h: the timer's sources are its match status masked by TINTEN. */
    if (*reg16(s, TIMER + 0x16) & *reg16(s, TIMER + 0x18) & 0xf) {
        level |= 1u << IRQ_TIMER;
    }
    /* irq.c: a DMA channel interrupts while its CONS has both the pending and the enable bit. */
    for (i = 0; i < DMA_COUNT; i++) {
        if ((*reg16(s, DMA_CHANNELS + 0x10 * i + 6) & 0x22) == 0x22) {
            level |= 1u << IRQ_DMA;
        }
    }
    /* serial/mmsp2.c: UINTSTAT holds the ports' pending events. */
    if (*reg16(s, UINTSTAT)) {
        level |= 1u << IRQ_UART;
    }
    /* mp2520f-ac97.c: the global status masked by the status enable register. */
    if (*reg16(s, AC97 + 0x06) & *reg16(s, AC97 + 0x04) & 0xe0) {
        level |= 1u << IRQ_AC97;
    }
    return level;
}

static void gp2x_update_irq(Gp2xMachineState *s)
{
    s->srcpend |= gp2x_levels(s);
    qemu_set_irq(s->cpu_irq, (s->srcpend & ~s->intmask) != 0);
}

/* ---- timer -------------------------------------------------------------------------------- */

static uint32_t gp2x_tcount(Gp2xMachineState *s)
{
    int64_t ns;

    if (!s->tcount_running) {
        return s->tcount_at_base;
    }
    ns = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL) - s->tcount_base_ns;
    return s->tcount_at_base + (uint32_t)muldiv64(ns, GP2X_CRYSTAL_HZ, NANOSECONDS_PER_SECOND);
}

/* Each match register fires when the count reaches it; time.h sets match and count to 0 to
 * force the first tick at once. */
static void gp2x_arm_matches(Gp2xMachineState *s)
{
    int64_t now = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL);
    uint32_t count = gp2x_tcount(s);
    int i;

    for (i = 0; i < 4; i++) {
        uint32_t ticks = s->tmatch[i] - count;

        if (!s->tcount_running) {
            timer_del(s->match_timer[i]);
            continue;
        }
        timer_mod(s->match_timer[i],
                  now + muldiv64(ticks, NANOSECONDS_PER_SECOND, GP2X_CRYSTAL_HZ) + 1);
    }
}

static void gp2x_match(Gp2xMachineState *s, int i)
{
    uint16_t *tstatus = reg16(s, TIMER + 0x16);

    *tstatus |= 1 << i;
    /* The watchdog (drivers/char/mmsp2_wdt.c) resets the machine through match 3. */
    if (i == 3 && (*reg16(s, TIMER + 0x14) & 2)) {
        qemu_system_reset_request(SHUTDOWN_CAUSE_GUEST_RESET);
    }
    /* Next time round, 2^32 ticks on. */
    timer_mod(s->match_timer[i], qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL) +
              muldiv64(1ull << 32, NANOSECONDS_PER_SECOND, GP2X_CRYSTAL_HZ));
    gp2x_update_irq(s);
}

static void gp2x_match0(void *opaque) { gp2x_match(opaque, 0); }
static void gp2x_match1(void *opaque) { gp2x_match(opaque, 1); }
static void gp2x_match2(void *opaque) { gp2x_match(opaque, 2); }
static void gp2x_match3(void *opaque) { gp2x_match(opaque, 3); }

static void gp2x_set_tcount(Gp2xMachineState *s, uint32_t count, bool running)
{
    s->tcount_at_base = count;
    s->tcount_base_ns = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL);
    s->tcount_running = running;
    gp2x_arm_matches(s);
}

/* ---- UARTs (drivers/serial/mmsp2.c) ------------------------------------------------------- */

static uint16_t *uart_reg(Gp2xMachineState *s, int port, int offset)
{
    return reg16(s, UARTS + 0x20 * port + offset);
}

/* UCON's transmit and receive modes: 1 is "interrupt"; the driver masks a port's interrupts
 * by setting a mode to 0 and unmasks by setting it to 1. */
static int uart_tx_mode(Gp2xMachineState *s, int port)
{
    return (*uart_reg(s, port, 2) >> 2) & 3;
}

static int uart_rx_mode(Gp2xMachineState *s, int port)
{
    return *uart_reg(s, port, 2) & 3;
}

static void uart_pend(Gp2xMachineState *s, int port, int event)
{
    *reg16(s, UINTSTAT) |= 1 << (4 * port + event);
}

/* The transmitter is always empty: a character goes out as it is written. Its interrupt is an
 * event at each write and each unmasking, not a level, or the core would do nothing else once
 * the console is open. */
static void uart_ucon_written(Gp2xMachineState *s, int port, uint16_t old)
{
    if (uart_tx_mode(s, port) == 1 && ((old >> 2) & 3) != 1) {
        uart_pend(s, port, 0);
    }
    if (uart_rx_mode(s, port) == 1 && s->uart[port].rx_count) {
        uart_pend(s, port, 1);
    }
}

static void uart_write_char(Gp2xMachineState *s, int port, uint8_t ch)
{
    qemu_chr_fe_write_all(&s->uart[port].chr, &ch, 1);
    if (uart_tx_mode(s, port) == 1) {
        uart_pend(s, port, 0);
    }
}

static uint16_t uart_read_char(Gp2xMachineState *s, int port)
{
    Gp2xUart *u = &s->uart[port];
    uint8_t ch = 0;

    if (u->rx_count) {
        ch = u->rx[u->rx_head];
        u->rx_head = (u->rx_head + 1) % UART_FIFO;
        u->rx_count--;
        qemu_chr_fe_accept_input(&u->chr);
    }
    if (u->rx_count && uart_rx_mode(s, port) == 1) {
        uart_pend(s, port, 1);
    }
    return ch;
}

static uint16_t uart_status(Gp2xMachineState *s, int port)
{
    /* UTRSTAT: receive ready, transmit buffer empty, transmitter empty. */
    return (s->uart[port].rx_count ? 1 : 0) | 2 | 4;
}

static int uart_can_receive(void *opaque, int port)
{
    Gp2xMachineState *s = opaque;
    return UART_FIFO - s->uart[port].rx_count;
}

static void uart_receive(void *opaque, int port, const uint8_t *buf, int size)
{
    Gp2xMachineState *s = opaque;
    Gp2xUart *u = &s->uart[port];
    int i;

    for (i = 0; i < size && u->rx_count < UART_FIFO; i++) {
        u->rx[(u->rx_head + u->rx_count) % UART_FIFO] = buf[i];
        u->rx_count++;
    }
    if (uart_rx_mode(s, port) == 1) {
        uart_pend(s, port, 1);
    }
    gp2x_update_irq(s);
}

static int uart0_can_receive(void *opaque) { return uart_can_receive(opaque, 0); }
static int uart1_can_receive(void *opaque) { return uart_can_receive(opaque, 1); }
static void uart0_receive(void *opaque, const uint8_t *buf, int size) { uart_receive(opaque, 0, buf, size); }
static void uart1_receive(void *opaque, const uint8_t *buf, int size) { uart_receive(opaque, 1, buf, size); }

/* ---- buttons (drivers/char/mmsp2-key.c, the F100 build) --------------------------------- */

/* The pins are active low: the stick on GPIO M0-M7 (word bits 0-7), START, SELECT, L, R, A, B,
 * X, Y on C8-C15 (bits 8-15), volume up on D7 (bit 16), volume down on D6 (bit 17), the stick's
 * push on D11 (bit 18). Every other pin reads high. */
static uint16_t gpio_pin_levels(Gp2xMachineState *s, int group)
{
    uint32_t b = s->buttons;
    uint16_t low = 0;

    switch (group) {
    case 'C' - 'A':
        low = b & 0xff00;
        break;
    case 'D' - 'A':
        low = ((b >> 16) & 1) << 7 | ((b >> 17) & 1) << 6 | ((b >> 18) & 1) << 11;
        break;
    case 'M' - 'A':
        low = b & 0xff;
        break;
    }
    return 0xffff & ~low;
}

/* A group of fewer than 16 pins keeps its high function or event-type register shifted up by
 * the pins it lacks: proto_gpio.c ("buggy CPU") shifts it down again and checks what it wrote
 * with BUG_ON. */
static const int gpio_pins[15] = { 16, 16, 16, 14, 16, 10, 16, 7, 16, 16, 8, 15, 9, 8, 6 };

static bool gpio_high_register(hwaddr offset, int *group)
{
    if ((offset >= GPIO_ALTFNHI && offset < GPIO_ALTFNHI + 30) ||
        (offset >= GPIO_EVTTYPHI && offset < GPIO_EVTTYPHI + 30)) {
        *group = (offset & 0x1f) >> 1;
        return true;
    }
    return false;
}

static int button_can_receive(void *opaque)
{
    Gp2xMachineState *s = opaque;
    return 4 - s->word_have;
}

static void button_receive(void *opaque, const uint8_t *buf, int size)
{
    Gp2xMachineState *s = opaque;
    int i;

    for (i = 0; i < size; i++) {
        s->word[s->word_have++] = buf[i];
        if (s->word_have == 4) {
            s->buttons = ldl_le_p(s->word);
            s->word_have = 0;
        }
    }
}

/* ---- DMA (arch/arm/mach-mmsp2/dma.c) and AC97 (drivers/sound/mp2520f-ac97.c) -------------- */

static uint16_t *dma_reg(Gp2xMachineState *s, int ch, int offset)
{
    return reg16(s, DMA_CHANNELS + 0x10 * ch + offset);
}

/* The front DAC's rate as the driver set it in the codec (AC97 register 0x2c), 48 kHz after a
 * reset. */
static uint32_t codec_rate(Gp2xMachineState *s)
{
    uint32_t rate = s->codec[0x2c >> 1];
    return rate ? rate : 48000;
}

/* The codec plays 16-bit stereo at its front DAC's rate. Nothing waiting gives QEMU nothing, not
 * silence: the recording is what the DMA delivered, without the emulator's own gaps. */
static void pcm_play(void *opaque, int free)
{
    Gp2xMachineState *s = opaque;

    while (free > 0 && s->pcm_count > 0) {
        size_t run = MIN((size_t)free, MIN(s->pcm_count, PCM_RING - s->pcm_head));
        size_t wrote = AUD_write(s->voice, s->pcm + s->pcm_head, run);

        if (wrote == 0) {
            break;
        }
        s->pcm_head = (s->pcm_head + wrote) % PCM_RING;
        s->pcm_count -= wrote;
        free -= wrote;
    }
}

/* Says how the stream plays whenever the rate changes: what the sound driver made of the
 * library's settings. */
static void pcm_open(Gp2xMachineState *s, uint64_t transfer)
{
    struct audsettings as = { .freq = codec_rate(s), .nchannels = 2, .fmt = AUDIO_FORMAT_S16,
                              .endianness = 0 };

    if (s->voice && s->voice_rate == as.freq) {
        return;
    }
    info_report("gp2x: the codec plays 16-bit stereo at %u Hz, in DMA transfers of %" PRIu64
                " bytes", as.freq, transfer);
    s->voice = AUD_open_out(&s->card, s->voice, "gp2x.ac97", s, pcm_play, &as);
    s->voice_rate = as.freq;
    AUD_set_active_out(s->voice, 1);
}

/* The bytes of a transfer to the codec, from the guest's memory. */
static void pcm_queue(Gp2xMachineState *s, hwaddr from, size_t bytes)
{
    while (bytes > 0 && s->pcm_count < PCM_RING) {
        size_t tail = (s->pcm_head + s->pcm_count) % PCM_RING;
        size_t run = MIN(bytes, MIN(PCM_RING - s->pcm_count, PCM_RING - tail));

        cpu_physical_memory_read(from, s->pcm + tail, run);
        s->pcm_count += run;
        from += run;
        bytes -= run;
    }
}

/* A transfer of COM2 + 1 bytes to the AC97 FIFO takes as long as the codec plays them,
 * 16-bit stereo; then COM2 counts down to 0, the run bit clears and the end is pending.
 * mp2520f-audio.c restarts the DMA from the end's interrupt with its next fragment: one that
 * comes within a fragment's time plays straight after the last, as the codec's FIFO bridges
 * the handheld's restart; later, the stream starts again. */
static void dma_start(Gp2xMachineState *s, int ch)
{
    uint64_t bytes = (uint64_t)*dma_reg(s, ch, 4) + 1;
    uint64_t ns = muldiv64(bytes, NANOSECONDS_PER_SECOND, codec_rate(s) * 4);
    uint32_t target = *dma_reg(s, ch, 0xc) | (uint32_t)*dma_reg(s, ch, 0xe) << 16;
    uint16_t target_map = *reg16(s, 0x100 + 4 * ch + 2);
    int64_t start = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL);

    if (target == DMA_TARGET_AC97 && (target_map & 0x3f) == DMA_DEVICE_AC97_OUT) {
        pcm_open(s, bytes);
        pcm_queue(s, *dma_reg(s, ch, 8) | (hwaddr)*dma_reg(s, ch, 0xa) << 16, bytes);
        if (start - s->pcm_until < (int64_t)ns) {
            start = MIN(start, s->pcm_until);
        }
        s->pcm_until = start + ns;
    }

    s->dma[ch].running = true;
    timer_mod(s->dma[ch].done, start + ns);
}

static void dma_done(Gp2xMachineState *s, int ch)
{
    s->dma[ch].running = false;
    *dma_reg(s, ch, 4) = 0;
    *dma_reg(s, ch, 6) = (*dma_reg(s, ch, 6) & ~(1 << 10)) | 2;
    gp2x_update_irq(s);
}

static void dma_timer(void *opaque)
{
    Gp2xDma *dma = opaque;
    dma_done(dma->board, dma->channel);
}

static void dma_cons_written(Gp2xMachineState *s, int ch, uint16_t old)
{
    uint16_t now = *dma_reg(s, ch, 6);

    if ((now & (1 << 10)) && !(old & (1 << 10))) {
        dma_start(s, ch);
    } else if (!(now & (1 << 10)) && s->dma[ch].running) {
        s->dma[ch].running = false;
        timer_del(s->dma[ch].done);
    }
}

/* The rates of AC97 2.2's variable rate audio (the WM9711's own list is not in the kernel's
 * sources): a rate written that the codec has not reads back as the nearest it has, as AC97
 * codecs answer and ac97_set_dac_rate in ac97_codec.c checks. */
static uint16_t codec_nearest_rate(uint16_t asked)
{
    static const uint16_t rates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    uint16_t nearest = rates[0];
    size_t i;

    for (i = 1; i < ARRAY_SIZE(rates); i++) {
        if (abs(rates[i] - asked) < abs(nearest - asked)) {
            nearest = rates[i];
        }
    }
    return nearest;
}

/* The codec's registers: a reset reads its capabilities, 0x26 always reports the DAC, ADC,
 * analogue and reference ready (ac97_codec.c waits for them), the DAC and ADC rates keep the
 * nearest rate the codec has, the rest keep what is written. */
static void codec_reset(Gp2xMachineState *s)
{
    memset(s->codec, 0, sizeof s->codec);
    s->codec[0x02 >> 1] = 0x8000;
    s->codec[0x18 >> 1] = 0x8808;
    s->codec[0x26 >> 1] = 0x000f;
    s->codec[0x28 >> 1] = 0x0001; /* variable rate audio */
    s->codec[0x2c >> 1] = 48000;
    s->codec[0x32 >> 1] = 48000;
    s->codec[0x7c >> 1] = 0x574d; /* "WM" */
    s->codec[0x7e >> 1] = 0x4c12; /* WM9711 */
}

/* A codec access completes at once: the address is latched, the data read is in AC_DATA, and
 * the global status says read or write done (the driver sleeps for the interrupt). */
static uint16_t codec_access(Gp2xMachineState *s, int index, bool write, uint16_t value)
{
    *reg16(s, AC97 + 0x0c) = index << 1;
    if (write) {
        if (index == 0) {
            codec_reset(s);
        } else if (index == 0x26 >> 1) {
            s->codec[index] = (value & 0xff00) | 0x000f; /* the power-downs; ready stays reported */
        } else if (index == 0x2c >> 1 || index == 0x32 >> 1) {
            s->codec[index] = codec_nearest_rate(value);
        } else if (index < 0x7c >> 1) {
            s->codec[index] = value;
        }
        *reg16(s, AC97 + 0x06) |= 1 << 6;
    } else {
        *reg16(s, AC97 + 0x0e) = s->codec[index];
        *reg16(s, AC97 + 0x06) |= 1 << 5;
    }
    gp2x_update_irq(s);
    return s->codec[index];
}

/* ---- display (drivers/video/mmsp2fb.c through arch/arm/mach-mmsp2/proto_mlc.c) ----------- */

/* The RGB layer's first region, 16 bits a pixel, shown while OVLAY_CNTR enables it; black
 * otherwise, as the LCD shows nothing then. */
static void gp2x_display_update(void *opaque)
{
    Gp2xMachineState *s = opaque;
    DisplaySurface *surface = qemu_console_surface(s->con);
    bool on = (*reg16(s, MLC_OVLAY_CNTR) & (1 << 2)) != 0;
    hwaddr base = *reg16(s, MLC_RGB_OADR_L) | (hwaddr)*reg16(s, MLC_RGB_OADR_H) << 16;
    uint32_t stride = *reg16(s, MLC_RGB_HW) ? *reg16(s, MLC_RGB_HW) : LCD_WIDTH * 2;
    uint16_t line[LCD_WIDTH];
    int x, y;

    if (surface_bits_per_pixel(surface) != 32) {
        return;
    }
    for (y = 0; y < LCD_HEIGHT; y++) {
        uint32_t *out = (uint32_t *)((uint8_t *)surface_data(surface) + y * surface_stride(surface));

        if (on) {
            cpu_physical_memory_read(base + (hwaddr)y * stride, line, sizeof line);
        } else {
            memset(line, 0, sizeof line);
        }
        for (x = 0; x < LCD_WIDTH; x++) {
            uint16_t p = le16_to_cpu(line[x]);
            uint32_t r = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, b = p & 0x1f;

            out[x] = r << 19 | g << 10 | b << 3; /* widened by shifting, as QEMU's own displays do */
        }
    }
    dpy_gfx_update(s->con, 0, 0, LCD_WIDTH, LCD_HEIGHT);
}

static const GraphicHwOps gp2x_display_ops = {
    .gfx_update = gp2x_display_update,
};

/* ---- the I/O block ------------------------------------------------------------------------ */

static uint64_t gp2x_read16(Gp2xMachineState *s, hwaddr offset)
{
    if (offset == DMAINT) {
        uint16_t pending = 0;
        int ch;

        for (ch = 0; ch < DMA_COUNT; ch++) {
            pending |= (*dma_reg(s, ch, 6) & 2) ? 1 << ch : 0;
        }
        return pending;
    }
    if (offset >= INTC && offset < INTC + 0x18) {
        uint32_t intpend = s->srcpend & ~s->intmask;
        uint32_t value = 0;

        switch (offset & ~3) {
        case INTC + 0x00: value = s->srcpend; break;
        case INTC + 0x08: value = s->intmask; break;
        case INTC + 0x10: value = intpend; break;
        case INTC + 0x14: value = intpend ? ctz32(intpend) : 0; break;
        default: value = *reg16(s, offset & ~3) | *reg16(s, (offset & ~3) + 2) << 16; break;
        }
        return (offset & 2) ? value >> 16 : value & 0xffff;
    }
    if (offset >= TIMER && offset < TIMER + 0x14) {
        uint32_t value = offset < TIMER + 4 ? gp2x_tcount(s) : s->tmatch[(offset - TIMER - 4) >> 2];
        return (offset & 2) ? value >> 16 : value & 0xffff;
    }
    if (offset == RTC + 4 || offset == RTC + 6) {
        /* RTCTCNT: seconds, as the board's battery-backed clock keeps them. */
        uint32_t seconds = s->rtc_base + qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL) / NANOSECONDS_PER_SECOND;
        return (offset & 2) ? seconds >> 16 : seconds & 0xffff;
    }
    if (offset == AC97 + 0x10) {
        return 0; /* AC_CAR: no codec access is ever in progress */
    }
    if (offset >= AC97_CODEC && offset < AC97_CODEC + 0x80) {
        return codec_access(s, (offset - AC97_CODEC) >> 1, false, 0);
    }
    if (offset >= GPIO_PINLVL && offset < GPIO_PINLVL + 2 * 15) {
        return gpio_pin_levels(s, (offset - GPIO_PINLVL) >> 1);
    }
    if (offset >= UARTS && offset < UARTS + 0x20 * UART_COUNT) {
        int port = (offset - UARTS) >> 5;

        switch (offset & 0x1f) {
        case 0x08: return uart_status(s, port);
        case 0x0a: return 0; /* UERSTAT: no errors */
        case 0x0c: return s->uart[port].rx_count; /* UFSTAT: the receive count */
        case 0x0e: return 0x11; /* UMSTAT: clear to send */
        case 0x12: return uart_read_char(s, port);
        }
    }
    return *reg16(s, offset);
}

static void gp2x_write16(Gp2xMachineState *s, hwaddr offset, uint16_t value)
{
    uint16_t old = *reg16(s, offset);

    if (offset >= INTC && offset < INTC + 0x18) {
        uint32_t shift = (offset & 2) ? 16 : 0, mask = 0xffffu << shift;
        uint32_t v = (uint32_t)value << shift;

        switch (offset & ~3) {
        case INTC + 0x00: case INTC + 0x10:
            s->srcpend &= ~v; /* SRCPEND and INTPEND: a 1 clears the source */
            break;
        case INTC + 0x08:
            s->intmask = (s->intmask & ~mask) | v;
            break;
        default:
            *reg16(s, offset) = value;
        }
        return;
    }
    if (offset >= TIMER && offset < TIMER + 0x14) {
        if (offset < TIMER + 4) {
            uint32_t count = gp2x_tcount(s);
            count = (offset & 2) ? (count & 0xffff) | (uint32_t)value << 16
                                 : (count & 0xffff0000) | value;
            gp2x_set_tcount(s, count, s->tcount_running);
        } else {
            uint32_t *m = &s->tmatch[(offset - TIMER - 4) >> 2];
            *m = (offset & 2) ? (*m & 0xffff) | (uint32_t)value << 16 : (*m & 0xffff0000) | value;
            gp2x_arm_matches(s);
        }
        return;
    }
    switch (offset) {
    case TIMER + 0x14: /* TCONTROL: bit 0 runs the count */
        *reg16(s, offset) = value;
        if ((value & 1) != s->tcount_running) {
            gp2x_set_tcount(s, gp2x_tcount(s), value & 1);
        }
        return;
    case TIMER + 0x16: /* TSTATUS: a 1 clears a match */
    case UINTSTAT:     /* a 1 clears a port's event */
        *reg16(s, offset) = old & ~value;
        return;
    case AC97 + 0x00: /* AC_CTL: normal operation with the link on makes the codec ready */
        *reg16(s, offset) = value;
        if ((value & 5) == 4) {
            *reg16(s, AC97 + 0x06) |= 1 << 7;
        }
        if (!(value & 4)) {
            codec_reset(s);
        }
        return;
    case AC97 + 0x06: /* AC_GSR: a 1 clears a status */
        *reg16(s, offset) = old & ~value;
        return;
    }
    if (offset >= AC97_CODEC && offset < AC97_CODEC + 0x80) {
        codec_access(s, (offset - AC97_CODEC) >> 1, true, value);
        return;
    }
    if (offset >= UARTS && offset < UARTS + 0x20 * UART_COUNT) {
        int port = (offset - UARTS) >> 5;

        switch (offset & 0x1f) {
        case 0x02:
            *reg16(s, offset) = value;
            uart_ucon_written(s, port, old);
            return;
        case 0x04: /* UFCON: the FIFO resets clear themselves */
            *reg16(s, offset) = value & ~6;
            if (value & 2) {
                s->uart[port].rx_count = 0;
            }
            return;
        case 0x10:
            uart_write_char(s, port, value);
            return;
        }
    }
    {
        int group;
        if (gpio_high_register(offset, &group)) {
            value <<= 16 - gpio_pins[group];
        }
    }
    *reg16(s, offset) = value;
    if (offset >= DMA_CHANNELS && offset < DMA_CHANNELS + 0x10 * DMA_COUNT && (offset & 0xf) == 6) {
        dma_cons_written(s, (offset - DMA_CHANNELS) >> 4, old);
    }
}

static uint64_t gp2x_io_read(void *opaque, hwaddr offset, unsigned size)
{
    Gp2xMachineState *s = opaque;
    uint64_t value;

    switch (size) {
    case 4:
        value = gp2x_read16(s, offset) | gp2x_read16(s, offset + 2) << 16;
        break;
    case 2:
        value = gp2x_read16(s, offset);
        break;
    default:
        value = (gp2x_read16(s, offset & ~1) >> ((offset & 1) * 8)) & 0xff;
        break;
    }
    return value;
}

static void gp2x_io_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Gp2xMachineState *s = opaque;

    switch (size) {
    case 4:
        gp2x_write16(s, offset, value & 0xffff);
        gp2x_write16(s, offset + 2, value >> 16);
        break;
    case 2:
        gp2x_write16(s, offset, value);
        break;
    default: {
        int shift = (offset & 1) * 8;
        uint16_t word = *reg16(s, offset & ~1);
        gp2x_write16(s, offset & ~1, (word & ~(0xff << shift)) | (value & 0xff) << shift);
        break;
    }
    }
    gp2x_update_irq(s);
}

static const MemoryRegionOps gp2x_io_ops = {
    .read = gp2x_io_read,
    .write = gp2x_io_write,
    .endianness = DEVICE_LITTLE_ENDIAN,
    .valid = { .min_access_size = 1, .max_access_size = 4 },
    .impl = { .min_access_size = 1, .max_access_size = 4 },
};

/* ---- the machine -------------------------------------------------------------------------- */

static struct arm_boot_info gp2x_binfo;

static void gp2x_reset(void *opaque)
{
    Gp2xMachineState *s = opaque;

    memset(s->reg, 0, sizeof s->reg);
    s->srcpend = 0;
    s->intmask = 0xffffffff;
    memset(s->tmatch, 0, sizeof s->tmatch);
    gp2x_set_tcount(s, 0, false);
    /* PLLs as the boot loader leaves them (generic.c): FCLK 199,065,600 Hz, UCLK 95,846,400 Hz,
     * ACLK 147,456,000 Hz. */
    *reg16(s, PLL + 0x02) = 0x4904;
    *reg16(s, PLL + 0x06) = 0x1f04;
    *reg16(s, PLL + 0x0a) = 0x2000;
    codec_reset(s);
}

static void gp2x_init(MachineState *machine)
{
    Gp2xMachineState *s = GP2X_MACHINE(machine);
    QEMUTimerCB *match[4] = { gp2x_match0, gp2x_match1, gp2x_match2, gp2x_match3 };
    int i;

    if (machine->ram_size != GP2X_RAM_SIZE) {
        error_report("the GP2X has 64 MB of RAM: give -m 64");
        exit(EXIT_FAILURE);
    }
    s->cpu = ARM_CPU(cpu_create(machine->cpu_type));
    s->cpu_irq = qdev_get_gpio_in(DEVICE(s->cpu), ARM_CPU_IRQ);
    memory_region_add_subregion(get_system_memory(), 0, machine->ram);

    memory_region_init_io(&s->io, OBJECT(s), &gp2x_io_ops, s, "mmsp2-io", GP2X_IO_SIZE);
    memory_region_add_subregion(get_system_memory(), GP2X_IO_BASE, &s->io);

    for (i = 0; i < 4; i++) {
        s->match_timer[i] = timer_new_ns(QEMU_CLOCK_VIRTUAL, match[i], s);
    }
    for (i = 0; i < DMA_COUNT; i++) {
        s->dma[i].board = s;
        s->dma[i].channel = i;
        s->dma[i].done = timer_new_ns(QEMU_CLOCK_VIRTUAL, dma_timer, &s->dma[i]);
    }
    if (serial_hd(0)) {
        qemu_chr_fe_init(&s->uart[0].chr, serial_hd(0), &error_fatal);
        qemu_chr_fe_set_handlers(&s->uart[0].chr, uart0_can_receive, uart0_receive, NULL, NULL,
                                 s, NULL, true);
    }
    if (serial_hd(1)) {
        qemu_chr_fe_init(&s->button_chr, serial_hd(1), &error_fatal);
        qemu_chr_fe_set_handlers(&s->button_chr, button_can_receive, button_receive, NULL, NULL,
                                 s, NULL, true);
    }
    if (serial_hd(2)) {
        qemu_chr_fe_init(&s->uart[1].chr, serial_hd(2), &error_fatal);
        qemu_chr_fe_set_handlers(&s->uart[1].chr, uart1_can_receive, uart1_receive, NULL, NULL,
                                 s, NULL, true);
    }
    s->rtc_base = time(NULL);
    AUD_register_card("gp2x", &s->card);
    s->con = graphic_console_init(NULL, 0, &gp2x_display_ops, s);
    qemu_console_resize(s->con, LCD_WIDTH, LCD_HEIGHT);
    qemu_register_reset(gp2x_reset, s);
    gp2x_reset(s);

    /* The loader is told 32 MB, the kernel's own, so that the initrd lands where it keeps it. */
    gp2x_binfo.ram_size = GP2X_LINUX_RAM;
    gp2x_binfo.board_id = GP2X_BOARD_ID;
    gp2x_binfo.loader_start = 0;
    arm_load_kernel(s->cpu, machine, &gp2x_binfo);
}

static void gp2x_machine_class_init(ObjectClass *oc, void *data)
{
    MachineClass *mc = MACHINE_CLASS(oc);

    mc->desc = "GP2X F100 (MMSP2, ARM920T) as Open2x's Linux 2.4.26 drives it";
    mc->init = gp2x_init;
    mc->default_cpu_type = ARM_CPU_TYPE_NAME("arm920t");
    mc->default_ram_size = GP2X_RAM_SIZE;
    mc->default_ram_id = "gp2x.sdram";
    /* Peripherals no driver here needs (NAND, USB, the second core) read 0 and ignore writes. */
    mc->ignore_memory_transaction_failures = true;
}

static const TypeInfo gp2x_machine_type = {
    .name = TYPE_GP2X_MACHINE,
    .parent = TYPE_MACHINE,
    .instance_size = sizeof(Gp2xMachineState),
    .class_init = gp2x_machine_class_init,
};

static void gp2x_machine_register(void)
{
    type_register_static(&gp2x_machine_type);
}

type_init(gp2x_machine_register)
