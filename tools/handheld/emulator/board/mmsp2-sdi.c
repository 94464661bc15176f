/*
 * MMSP2 SD controller at 0xC0001500, as drivers/mmcsd/mmcsd_slot_mmsp2.c and mmcsd_bus.c drive it
 * (Open2x's 2.4.26 and the maker's 2.4.25 alike): the S3C2410's SDI with the registers
 * mmcsd_slot_mmsp2.h names, the card on QEMU's SD bus ("sd-bus", -drive if=sd), the slot's
 * switches as output lines (card in, card write-protected) for the board to wire to its pins, and
 * its interrupt.
 *
 * A command is answered at once, as the card answers it (at the 200 kHz the driver identifies at,
 * a command and its answer take under a millisecond; the driver polls SDICSTA for them). The data
 * move through a 64-byte FIFO at the SD clock's pace, PCLK / 2 / (SDIPRE + 1) on one data line or
 * four (SDIDCON's wide bus), each block with its start bit, CRC16 and end bit: a block of 512
 * bytes on four lines at the driver's 8.3 MHz takes 125 us, as on the handheld. The card starts
 * sending what a read asks its access time after the command (SDI_ACCESS_NS). The FIFO never
 * overruns: the bus waits while it is full, where a core slower than the handheld's (the emulated
 * one on a loaded machine) would otherwise lose data. The driver moves every byte itself, one a 32-bit
 * access of SDIDAT, in its low 8 bits; the maker's reads 32 at a time whenever there is data, so a
 * read of an empty FIFO takes the next byte, as if it waited for it.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/log.h"
#include "qemu/timer.h"
#include "qemu/host-utils.h"
#include "hw/irq.h"
#include "hw/qdev-properties.h"
#include "hw/sd/sd.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* Offsets from 0xC0001500 (mmcsd_slot_mmsp2.h); the 32-bit ones are reached whole (bSDI32). */
enum {
    SDICON = 0x00,
    SDIPRE = 0x02,
    SDICARG = 0x04, /* 32 bits */
    SDICCON = 0x08,
    SDICSTA = 0x0a,
    SDIRSP0 = 0x0c, /* SDIRSP0 to 3, 32 bits each */
    SDIBSIZE = 0x1e,
    SDIDCON = 0x20, /* 32 bits */
    SDIDSTA = 0x28,
    SDIFSTA = 0x2a,
    SDIDAT = 0x2c, /* 32 bits */
    SDIIMSK1 = 0x30, /* the interrupt mask's bits 0-15 */
    SDIIMSK0 = 0x32, /* its bits 16-18 */
    SDIDTIMERL = 0x36,
    SDIDTIMERH = 0x38,
};

#define SDICON_FRESET (1 << 1)

#define SDICCON_LRSP (1 << 10)
#define SDICCON_WRSP (1 << 9)
#define SDICCON_START (1 << 8)
#define SDICCON_INDEX 0x3f

#define SDICSTA_SENT (1 << 11)
#define SDICSTA_TOUT (1 << 10)
#define SDICSTA_RSP (1 << 9)
#define SDICSTA_FLAGS 0x1f00

#define SDIDCON_WIDE (1 << 16)
#define SDIDCON_MODE(dcon) (((dcon) >> 12) & 3)
#define SDIDCON_BNUM 0xfff
enum { DATA_READY, DATA_BUSY, DATA_RX, DATA_TX };

#define SDIDSTA_TOUT (1 << 5)
#define SDIDSTA_DFIN (1 << 4)
#define SDIDSTA_BFIN (1 << 3)
#define SDIDSTA_TX (1 << 1)
#define SDIDSTA_RX (1 << 0)
#define SDIDSTA_FLAGS 0x7fc /* not RX and TX, which say a phase runs */

#define SDIFSTA_TX (1 << 13)
#define SDIFSTA_RX (1 << 12)
#define SDIFSTA_TX_HALF (1 << 11)
#define SDIFSTA_TX_EMP (1 << 10)
#define SDIFSTA_RX_LAST (1 << 9)
#define SDIFSTA_RX_FULL (1 << 8)
#define SDIFSTA_RX_HALF (1 << 7)

/* The interrupt mask's bits the drivers set, each enabling the status of the same name. */
#define SDIIMSK_TOUT (1 << 8)
#define SDIIMSK_DFIN (1 << 7)
#define SDIIMSK_RX_LAST (1 << 2)
#define SDIIMSK_RX_FULL (1 << 1)
#define SDIIMSK_RX_HALF (1 << 0)
#define SDIIMSK_ALL 0x7ffff

#define SDI_FIFO 64
/* The driver's PCLK (MMCSD_PCLK). */
#define SDI_PCLK_HZ 50000000
/* A block on the data lines: a start bit, the bytes, each line's CRC16, an end bit. */
#define SDI_BLOCK_EXTRA_CLOCKS 18
/*
 * The card's read access time, from a read command to its block's start bit (the "access-ns"
 * property): at least the read of a page of its NAND flash, 25 us on the SLC flash of the
 * handheld's time and 50 on MLC (QEMU's card gives 1.5 ms in its CSD's TAAC, the typical time a
 * host must allow). Open2x's driver reads each sector with a command of its own and then sleeps
 * until the FIFO's interrupt wakes it: an interrupt before that sleep, which a card with no access
 * time gave on one sector in four, left it asleep for the rest of a tick (10 ms).
 */
#define SDI_ACCESS_NS 50000

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2SdiState, MMSP2_SDI)

struct Mmsp2SdiState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;
    SDBus sdbus;
    qemu_irq irq;
    qemu_irq card_inserted, card_readonly;
    QEMUTimer *bus_timer; /* when the FIFO next reaches a level whose interrupt is enabled */

    uint16_t con, pre, ccon, csta, bsize, dsta, dtimer[2];
    uint32_t carg, rsp[4], dcon, imsk;

    /* The data phase: its bytes, those the core has moved through SDIDAT, the SD clocks the bus has
     * run, and the time they are counted to (in the future while the card's access time runs). */
    uint32_t total, moved;
    uint64_t clocks;
    int64_t bus_ns;

    uint32_t access_ns;
    bool level; /* the interrupt line as last set */
};

static uint32_t mmsp2_sdi_block(Mmsp2SdiState *s)
{
    return s->bsize & 0xfff;
}

static bool mmsp2_sdi_moving(Mmsp2SdiState *s)
{
    uint32_t mode = SDIDCON_MODE(s->dcon);

    return (mode == DATA_RX || mode == DATA_TX) && (s->dsta & (SDIDSTA_RX | SDIDSTA_TX)) && s->total &&
           mmsp2_sdi_block(s);
}

static uint64_t mmsp2_sdi_clocks_per_byte(Mmsp2SdiState *s)
{
    return s->dcon & SDIDCON_WIDE ? 2 : 8;
}

static uint64_t mmsp2_sdi_block_clocks(Mmsp2SdiState *s)
{
    return mmsp2_sdi_block(s) * mmsp2_sdi_clocks_per_byte(s) + SDI_BLOCK_EXTRA_CLOCKS;
}

static uint64_t mmsp2_sdi_hz(Mmsp2SdiState *s)
{
    return SDI_PCLK_HZ / 2 / ((s->pre & 0xff) + 1);
}

/* The bus's clock by which the first BYTES bytes of the phase have crossed it. */
static uint64_t mmsp2_sdi_clocks_for(Mmsp2SdiState *s, uint32_t bytes)
{
    uint32_t block = mmsp2_sdi_block(s), last = bytes - 1;

    if (bytes == 0) {
        return 0;
    }
    if (bytes >= s->total) {
        /* The last block ends with its CRC and end bit. */
        return (uint64_t)(s->total / block) * mmsp2_sdi_block_clocks(s);
    }
    return (uint64_t)(last / block) * mmsp2_sdi_block_clocks(s) + 1 +
           (uint64_t)(last % block + 1) * mmsp2_sdi_clocks_per_byte(s);
}

/* The bytes that have crossed the bus by its clock CLOCKS. */
static uint32_t mmsp2_sdi_bytes_by(Mmsp2SdiState *s, uint64_t clocks)
{
    uint64_t per_block = mmsp2_sdi_block_clocks(s), in_block = clocks % per_block;
    uint64_t bytes = clocks / per_block * mmsp2_sdi_block(s);

    if (in_block > 1) {
        bytes += MIN((in_block - 1) / mmsp2_sdi_clocks_per_byte(s), mmsp2_sdi_block(s));
    }
    return MIN(bytes, s->total);
}

/* How far the bus may run: a read until the FIFO is full, a write as far as the core has written. */
static uint64_t mmsp2_sdi_bus_limit(Mmsp2SdiState *s)
{
    if (SDIDCON_MODE(s->dcon) == DATA_RX) {
        return mmsp2_sdi_clocks_for(s, MIN((uint64_t)s->moved + SDI_FIFO, s->total));
    }
    return mmsp2_sdi_clocks_for(s, s->moved);
}

/* The bytes in the FIFO: come and not yet read, or written and not yet sent. */
static uint32_t mmsp2_sdi_fifo_count(Mmsp2SdiState *s)
{
    uint32_t crossed;

    if (!(SDIDCON_MODE(s->dcon) == DATA_RX || SDIDCON_MODE(s->dcon) == DATA_TX) || !s->total) {
        return 0;
    }
    crossed = mmsp2_sdi_bytes_by(s, s->clocks);
    if (SDIDCON_MODE(s->dcon) == DATA_RX) {
        return crossed > s->moved ? crossed - s->moved : 0;
    }
    return s->moved - crossed;
}

/* Runs the bus up to now, as far as the FIFO lets it; the phase ends with its last block. */
static void mmsp2_sdi_run_bus(Mmsp2SdiState *s)
{
    int64_t now = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL);
    uint64_t hz = mmsp2_sdi_hz(s), limit, can;

    if (!mmsp2_sdi_moving(s) || now <= s->bus_ns) {
        return;
    }
    limit = mmsp2_sdi_bus_limit(s);
    can = muldiv64(now - s->bus_ns, hz, NANOSECONDS_PER_SECOND);
    if (s->clocks + can >= limit) {
        /* Stopped at the limit (or there now): the time since is the bus's wait. */
        s->clocks = limit;
        s->bus_ns = now;
    } else {
        s->clocks += can;
        s->bus_ns += muldiv64(can, NANOSECONDS_PER_SECOND, hz);
    }
    if (s->clocks >= mmsp2_sdi_clocks_for(s, s->total)) {
        s->dsta = (s->dsta & ~(SDIDSTA_RX | SDIDSTA_TX)) | SDIDSTA_DFIN;
    }
}

static uint16_t mmsp2_sdi_fifo_status(Mmsp2SdiState *s)
{
    uint32_t count = mmsp2_sdi_fifo_count(s);
    uint16_t status = MIN(count, SDI_FIFO);

    if (SDIDCON_MODE(s->dcon) == DATA_RX) {
        status |= count ? SDIFSTA_RX : 0;
        status |= count >= SDI_FIFO / 2 ? SDIFSTA_RX_HALF : 0;
        status |= count >= SDI_FIFO ? SDIFSTA_RX_FULL : 0;
        status |= count && mmsp2_sdi_bytes_by(s, s->clocks) == s->total ? SDIFSTA_RX_LAST : 0;
        /* Nothing being written: the transmit FIFO is empty. */
        status |= SDIFSTA_TX | SDIFSTA_TX_HALF | SDIFSTA_TX_EMP;
    } else {
        status |= count < SDI_FIFO ? SDIFSTA_TX : 0;
        status |= count <= SDI_FIFO / 2 ? SDIFSTA_TX_HALF : 0;
        status |= count == 0 ? SDIFSTA_TX_EMP : 0;
    }
    return status;
}

/* The status bits the interrupt mask's bits enable, in the mask's layout: the data's end or
 * timeout, and how full a read's FIFO is (mmcsd_slot_mmsp2.c's send_cmd and read_data). */
static uint32_t mmsp2_sdi_sources(Mmsp2SdiState *s)
{
    uint16_t fifo = mmsp2_sdi_fifo_status(s);
    uint32_t sources = 0;

    sources |= s->dsta & SDIDSTA_TOUT ? SDIIMSK_TOUT : 0;
    sources |= s->dsta & SDIDSTA_DFIN ? SDIIMSK_DFIN : 0;
    if (SDIDCON_MODE(s->dcon) == DATA_RX) {
        sources |= fifo & SDIFSTA_RX_HALF ? SDIIMSK_RX_HALF : 0;
        sources |= fifo & SDIFSTA_RX_FULL ? SDIIMSK_RX_FULL : 0;
        sources |= fifo & SDIFSTA_RX_LAST ? SDIIMSK_RX_LAST : 0;
    }
    return sources;
}

/* The bus's clock at which the next interrupt the mask enables would come, if the bus runs on to
 * it; 0 if none would. */
static uint64_t mmsp2_sdi_next_event(Mmsp2SdiState *s)
{
    uint64_t next = 0, limit, at[3] = { 0, 0, 0 };
    int i;

    if (!mmsp2_sdi_moving(s)) {
        return 0;
    }
    limit = mmsp2_sdi_bus_limit(s);
    if (SDIDCON_MODE(s->dcon) == DATA_RX && (s->imsk & SDIIMSK_RX_HALF)) {
        at[0] = mmsp2_sdi_clocks_for(s, MIN((uint64_t)s->moved + SDI_FIFO / 2, s->total));
    }
    if (SDIDCON_MODE(s->dcon) == DATA_RX && (s->imsk & (SDIIMSK_RX_FULL | SDIIMSK_RX_LAST))) {
        at[1] = mmsp2_sdi_clocks_for(s, MIN((uint64_t)s->moved + SDI_FIFO, s->total));
    }
    if (s->imsk & SDIIMSK_DFIN) {
        at[2] = mmsp2_sdi_clocks_for(s, s->total);
    }
    for (i = 0; i < 3; i++) {
        if (at[i] > s->clocks && at[i] <= limit && (!next || at[i] < next)) {
            next = at[i];
        }
    }
    return next;
}

/* Brings the bus, the interrupt line and the next event's timer up to now. The core moves every
 * byte through here, so the line is set only when it changes. */
static void mmsp2_sdi_update(Mmsp2SdiState *s)
{
    bool level;
    uint64_t next;

    mmsp2_sdi_run_bus(s);
    level = (mmsp2_sdi_sources(s) & s->imsk) != 0;
    if (level != s->level) {
        s->level = level;
        qemu_set_irq(s->irq, level);
    }
    next = mmsp2_sdi_next_event(s);
    if (next) {
        timer_mod(s->bus_timer,
                  s->bus_ns + muldiv64(next - s->clocks, NANOSECONDS_PER_SECOND, mmsp2_sdi_hz(s)) + 1);
    } else if (timer_pending(s->bus_timer)) {
        timer_del(s->bus_timer);
    }
}

static void mmsp2_sdi_bus_event(void *opaque)
{
    mmsp2_sdi_update(opaque);
}

/* A data phase starts once its command has been answered: the driver sets RACMD, TARSP and BACMD
 * (receive, transmit and busy after the command). */
static void mmsp2_sdi_start_data(Mmsp2SdiState *s)
{
    int64_t now = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL);

    s->moved = 0;
    s->clocks = 0;
    s->bus_ns = now;
    switch (SDIDCON_MODE(s->dcon)) {
    case DATA_RX:
        s->bus_ns = now + s->access_ns;
        /* fall through */
    case DATA_TX:
        s->total = mmsp2_sdi_block(s) ? (s->dcon & SDIDCON_BNUM) * mmsp2_sdi_block(s) : 0;
        s->dsta |= SDIDCON_MODE(s->dcon) == DATA_RX ? SDIDSTA_RX : SDIDSTA_TX;
        if (!s->total) {
            s->dsta = (s->dsta & ~(SDIDSTA_RX | SDIDSTA_TX)) | SDIDSTA_DFIN;
        }
        break;
    case DATA_BUSY:
        /* QEMU's card is never busy after a stop (CMD12's R1b). */
        s->total = 0;
        s->dsta |= SDIDSTA_BFIN;
        break;
    default:
        s->total = 0;
        break;
    }
}

static void mmsp2_sdi_command(Mmsp2SdiState *s)
{
    SDRequest request = { .cmd = s->ccon & SDICCON_INDEX, .arg = s->carg };
    uint8_t response[16];
    int length, want = s->ccon & SDICCON_LRSP ? 16 : 4;

    s->ccon &= ~SDICCON_START;
    s->csta = (s->csta & SDICSTA_FLAGS) | request.cmd;
    length = sdbus_do_command(&s->sdbus, &request, response);
    if (!(s->ccon & SDICCON_WRSP)) {
        s->csta |= SDICSTA_SENT;
        mmsp2_sdi_start_data(s);
        return;
    }
    if (length != want) {
        /* No card, or no answer to this command: a timeout, and its data never come. */
        s->csta |= SDICSTA_SENT | SDICSTA_TOUT;
        if (SDIDCON_MODE(s->dcon) != DATA_READY) {
            s->dsta |= SDIDSTA_TOUT;
        }
        return;
    }
    s->rsp[0] = ldl_be_p(&response[0]);
    s->rsp[1] = length == 16 ? ldl_be_p(&response[4]) : 0;
    s->rsp[2] = length == 16 ? ldl_be_p(&response[8]) : 0;
    s->rsp[3] = length == 16 ? ldl_be_p(&response[12]) : 0;
    s->csta |= SDICSTA_SENT | SDICSTA_RSP;
    mmsp2_sdi_start_data(s);
}

/* SDIDAT read: the next byte the card sends. */
static uint8_t mmsp2_sdi_read_byte(Mmsp2SdiState *s)
{
    if (SDIDCON_MODE(s->dcon) != DATA_RX || s->moved >= s->total) {
        qemu_log_mask(LOG_GUEST_ERROR, "mmsp2-sdi: SDIDAT read with no data to come\n");
        return 0;
    }
    s->moved++;
    return sdbus_read_byte(&s->sdbus);
}

static void mmsp2_sdi_write_byte(Mmsp2SdiState *s, uint8_t byte)
{
    if (SDIDCON_MODE(s->dcon) != DATA_TX) {
        /* init_mmcsd_reg clears SDIDAT with the rest: no write is under way, the FIFO is reset
         * before the next. */
        return;
    }
    if (s->moved >= s->total) {
        qemu_log_mask(LOG_GUEST_ERROR, "mmsp2-sdi: SDIDAT written past the end of a write\n");
        return;
    }
    if (mmsp2_sdi_fifo_count(s) >= SDI_FIFO) {
        qemu_log_mask(LOG_GUEST_ERROR, "mmsp2-sdi: SDIDAT written with the FIFO full\n");
    }
    s->moved++;
    sdbus_write_byte(&s->sdbus, byte);
}

/* The FIFO reset: what a read has brought in and the core not taken is gone. */
static void mmsp2_sdi_fifo_reset(Mmsp2SdiState *s)
{
    uint32_t count = SDIDCON_MODE(s->dcon) == DATA_RX ? mmsp2_sdi_fifo_count(s) : 0;

    while (count--) {
        s->moved++;
        sdbus_read_byte(&s->sdbus);
    }
}

static uint16_t mmsp2_sdi_read16(Mmsp2SdiState *s, hwaddr reg)
{
    switch (reg) {
    case SDICON: return s->con;
    case SDIPRE: return s->pre;
    case SDICARG: return s->carg;
    case SDICARG + 2: return s->carg >> 16;
    case SDICCON: return s->ccon;
    case SDICSTA: return s->csta;
    case SDIBSIZE: return s->bsize;
    case SDIDCON: return s->dcon;
    case SDIDCON + 2: return s->dcon >> 16;
    case SDIDSTA: return s->dsta;
    case SDIFSTA: return mmsp2_sdi_fifo_status(s);
    case SDIIMSK1: return s->imsk;
    case SDIIMSK0: return s->imsk >> 16;
    case SDIDTIMERL: return s->dtimer[0];
    case SDIDTIMERH: return s->dtimer[1];
    }
    if (reg >= SDIRSP0 && reg < SDIRSP0 + 16) {
        return s->rsp[(reg - SDIRSP0) >> 2] >> ((reg & 2) * 8);
    }
    /* SDIDCNT and the shift registers, which the drivers never read. */
    return 0;
}

/* A write of the 16-bit register REG; the flags' registers clear what is 1. */
static void mmsp2_sdi_write16(Mmsp2SdiState *s, hwaddr reg, uint16_t value)
{
    switch (reg) {
    case SDICON:
        if (value & SDICON_FRESET) {
            mmsp2_sdi_fifo_reset(s);
        }
        /* The FIFO reset clears itself. */
        s->con = value & ~SDICON_FRESET;
        break;
    case SDIPRE:
        mmsp2_sdi_run_bus(s);
        s->pre = value;
        break;
    case SDICARG: s->carg = deposit32(s->carg, 0, 16, value); break;
    case SDICARG + 2: s->carg = deposit32(s->carg, 16, 16, value); break;
    case SDICCON:
        s->ccon = value;
        if (s->ccon & SDICCON_START) {
            mmsp2_sdi_command(s);
        }
        break;
    case SDICSTA: s->csta &= ~(value & SDICSTA_FLAGS); break;
    case SDIBSIZE: s->bsize = value; break;
    case SDIDCON:
    case SDIDCON + 2:
        /* A new data phase is set up, or none: what was under way ends. */
        s->dcon = deposit32(s->dcon, reg == SDIDCON ? 0 : 16, 16, value);
        s->dsta &= ~(SDIDSTA_RX | SDIDSTA_TX);
        s->total = s->moved = 0;
        s->clocks = 0;
        break;
    case SDIDSTA: s->dsta &= ~(value & SDIDSTA_FLAGS); break;
    case SDIFSTA: break; /* the driver writes 0xffff: its flags are the FIFO's own */
    case SDIIMSK1: s->imsk = deposit32(s->imsk, 0, 16, value); break;
    case SDIIMSK0: s->imsk = deposit32(s->imsk, 16, 16, value) & SDIIMSK_ALL; break;
    case SDIDTIMERL: s->dtimer[0] = value; break;
    case SDIDTIMERH: s->dtimer[1] = value; break;
    default:
        qemu_log_mask(LOG_GUEST_ERROR, "mmsp2-sdi: write of 0x%04x to the read-only 0x%02" HWADDR_PRIx "\n",
                      value, reg);
        break;
    }
}

/*
 * The driver reaches each register as it is declared, 16 or 32 bits, a 32-bit one as its halves,
 * low first, as the bus makes it; but SDIDAT, whose 32-bit access moves one byte. SDIIMSK0, a
 * 32-bit register at a 16-bit boundary, the driver only ever sets to 0: the core's store lands on
 * the word below, and clears SDIIMSK1 with it, as the driver clears both.
 */
static uint64_t mmsp2_sdi_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2SdiState *s = opaque;
    uint64_t value;

    mmsp2_sdi_run_bus(s);
    if (offset == SDIDAT) {
        value = mmsp2_sdi_read_byte(s);
    } else if (size == 4) {
        value = mmsp2_sdi_read16(s, offset) | (uint32_t)mmsp2_sdi_read16(s, offset + 2) << 16;
    } else {
        value = mmsp2_sdi_read16(s, offset);
    }
    mmsp2_sdi_update(s);
    return value;
}

static void mmsp2_sdi_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2SdiState *s = opaque;

    mmsp2_sdi_run_bus(s);
    if (offset == SDIDAT) {
        mmsp2_sdi_write_byte(s, value);
    } else {
        mmsp2_sdi_write16(s, offset, value);
        if (size == 4) {
            mmsp2_sdi_write16(s, offset + 2, value >> 16);
        }
    }
    mmsp2_sdi_update(s);
}

static const MemoryRegionOps mmsp2_sdi_ops = {
    .read = mmsp2_sdi_read,
    .write = mmsp2_sdi_write,
    .endianness = DEVICE_LITTLE_ENDIAN,
    .valid = { .min_access_size = 2, .max_access_size = 4 },
    .impl = { .min_access_size = 2, .max_access_size = 4 },
};

/* The slot's switches, as the card on the bus sets them. */
static void mmsp2_sdi_set_inserted(DeviceState *dev, bool inserted)
{
    qemu_set_irq(MMSP2_SDI(dev)->card_inserted, inserted);
}

static void mmsp2_sdi_set_readonly(DeviceState *dev, bool readonly)
{
    qemu_set_irq(MMSP2_SDI(dev)->card_readonly, readonly);
}

static void mmsp2_sdi_reset(DeviceState *dev)
{
    Mmsp2SdiState *s = MMSP2_SDI(dev);

    s->con = s->pre = s->ccon = s->csta = s->bsize = s->dsta = 0;
    s->carg = s->dcon = s->imsk = 0;
    memset(s->rsp, 0, sizeof s->rsp);
    memset(s->dtimer, 0, sizeof s->dtimer);
    s->total = s->moved = 0;
    s->clocks = 0;
    s->bus_ns = 0;
    timer_del(s->bus_timer);
    s->level = false;
    /* What the slot holds is not the controller's to reset (as pl181 does). */
    mmsp2_sdi_set_inserted(dev, sdbus_get_inserted(&s->sdbus));
    mmsp2_sdi_set_readonly(dev, sdbus_get_readonly(&s->sdbus));
    qemu_set_irq(s->irq, 0);
}

static void mmsp2_sdi_init(Object *obj)
{
    Mmsp2SdiState *s = MMSP2_SDI(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_sdi_ops, s, TYPE_MMSP2_SDI, MMSP2_SDI_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
    sysbus_init_irq(SYS_BUS_DEVICE(obj), &s->irq);
    qdev_init_gpio_out_named(DEVICE(obj), &s->card_inserted, MMSP2_SDI_CARD_INSERTED, 1);
    qdev_init_gpio_out_named(DEVICE(obj), &s->card_readonly, MMSP2_SDI_CARD_READONLY, 1);
    qbus_init(&s->sdbus, sizeof(s->sdbus), TYPE_MMSP2_SDI_BUS, DEVICE(obj), "sd-bus");
    s->bus_timer = timer_new_ns(QEMU_CLOCK_VIRTUAL, mmsp2_sdi_bus_event, s);
}

static const VMStateDescription mmsp2_sdi_vmstate = {
    .name = TYPE_MMSP2_SDI,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16(con, Mmsp2SdiState),
        VMSTATE_UINT16(pre, Mmsp2SdiState),
        VMSTATE_UINT16(ccon, Mmsp2SdiState),
        VMSTATE_UINT16(csta, Mmsp2SdiState),
        VMSTATE_UINT16(bsize, Mmsp2SdiState),
        VMSTATE_UINT16(dsta, Mmsp2SdiState),
        VMSTATE_UINT16_ARRAY(dtimer, Mmsp2SdiState, 2),
        VMSTATE_UINT32(carg, Mmsp2SdiState),
        VMSTATE_UINT32_ARRAY(rsp, Mmsp2SdiState, 4),
        VMSTATE_UINT32(dcon, Mmsp2SdiState),
        VMSTATE_UINT32(imsk, Mmsp2SdiState),
        VMSTATE_UINT32(total, Mmsp2SdiState),
        VMSTATE_UINT32(moved, Mmsp2SdiState),
        VMSTATE_UINT64(clocks, Mmsp2SdiState),
        VMSTATE_INT64(bus_ns, Mmsp2SdiState),
        VMSTATE_BOOL(level, Mmsp2SdiState),
        VMSTATE_TIMER_PTR(bus_timer, Mmsp2SdiState),
        VMSTATE_END_OF_LIST()
    }
};

static Property mmsp2_sdi_properties[] = {
    DEFINE_PROP_UINT32("access-ns", Mmsp2SdiState, access_ns, SDI_ACCESS_NS),
    DEFINE_PROP_END_OF_LIST(),
};

static void mmsp2_sdi_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 SD controller";
    device_class_set_props(dc, mmsp2_sdi_properties);
    dc->reset = mmsp2_sdi_reset;
    dc->vmsd = &mmsp2_sdi_vmstate;
}

static void mmsp2_sdi_bus_class_init(ObjectClass *oc, void *data)
{
    SDBusClass *sbc = SD_BUS_CLASS(oc);

    sbc->set_inserted = mmsp2_sdi_set_inserted;
    sbc->set_readonly = mmsp2_sdi_set_readonly;
}

static const TypeInfo mmsp2_sdi_types[] = {
    {
        .name = TYPE_MMSP2_SDI,
        .parent = TYPE_SYS_BUS_DEVICE,
        .instance_size = sizeof(Mmsp2SdiState),
        .instance_init = mmsp2_sdi_init,
        .class_init = mmsp2_sdi_class_init,
    },
    {
        .name = TYPE_MMSP2_SDI_BUS,
        .parent = TYPE_SD_BUS,
        .instance_size = sizeof(SDBus),
        .class_init = mmsp2_sdi_bus_class_init,
    },
};

static void mmsp2_sdi_register(void)
{
    type_register_static(&mmsp2_sdi_types[0]);
    type_register_static(&mmsp2_sdi_types[1]);
}

type_init(mmsp2_sdi_register)
