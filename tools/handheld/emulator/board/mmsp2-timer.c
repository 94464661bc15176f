/*
 * MMSP2 timer and watchdog: one count running at the crystal's 7,372,800 Hz and four match
 * registers, as include/asm-arm/arch-mmsp2/time.h drives them (the kernel's tick on match 0), the
 * watchdog resetting the machine through match 3 (system.h's arch_reset, drivers/char/mmsp2_wdt.c).
 * Its interrupt line is high while a match is pending and enabled (irq.c's timer demux).
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/timer.h"
#include "qemu/host-utils.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "sysemu/runstate.h"
#include "mmsp2.h"

/* Offsets from 0xC0000A00 (mmsp2-regs.h). TCOUNT and TMATCHn are 32 bits, the rest 16. */
enum {
    TCOUNT = 0x00,
    TMATCH0 = 0x04, /* TMATCH1 to 3 follow, 4 bytes apart */
    TCONTROL = 0x14,
    TSTATUS = 0x16,
    TINTEN = 0x18,
};

#define TIMER_EN (1 << 0)
#define WDT_EN (1 << 1)
#define MATCHES 4

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2TimerState, MMSP2_TIMER)

struct Mmsp2TimerState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;
    qemu_irq irq;
    QEMUTimer *match_timer[MATCHES];

    /* The count is never stored live: while TIMER_EN is set it is tcount_at_base plus the crystal
       ticks elapsed on the virtual clock since tcount_base_ns. While the timer is stopped,
       tcount_at_base alone is the count. */
    uint32_t tcount_at_base, tmatch[MATCHES];
    int64_t tcount_base_ns;
    uint16_t tcontrol, tstatus, tinten;
};

static void mmsp2_timer_update_irq(Mmsp2TimerState *s)
{
    /* Only the four match bits count, and only those enabled in TINTEN. A write to TINTEN alone
       can therefore raise or drop the line. */
    qemu_set_irq(s->irq, (s->tstatus & s->tinten & 0xf) != 0);
}

static uint32_t mmsp2_timer_count(Mmsp2TimerState *s)
{
    int64_t ns;

    if (!(s->tcontrol & TIMER_EN)) {
        return s->tcount_at_base;
    }
    ns = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL) - s->tcount_base_ns;
    /* muldiv64 rounds down, and the 32-bit addition wraps. For example, 1 ms elapsed adds
       1,000,000 * 7,372,800 / 10^9 = 7372 ticks, not 7373. */
    return s->tcount_at_base + (uint32_t)muldiv64(ns, MMSP2_CRYSTAL_HZ, NANOSECONDS_PER_SECOND);
}

/* Each match fires when the count reaches it; time.h sets match and count to 0 to force the
 * first tick at once. */
static void mmsp2_timer_arm_matches(Mmsp2TimerState *s)
{
    int64_t now = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL);
    uint32_t count = mmsp2_timer_count(s);
    int i;

    for (i = 0; i < MATCHES; i++) {
        /* Unsigned subtraction gives the forward distance modulo 2^32. A match equal to the count
           gives 0 and fires at once. A match one tick behind fires almost a full wrap later, about
           582.5 s. */
        uint32_t ticks = s->tmatch[i] - count;

        if (!(s->tcontrol & TIMER_EN)) {
            timer_del(s->match_timer[i]);
            continue;
        }
        timer_mod(s->match_timer[i],
                  now + muldiv64(ticks, NANOSECONDS_PER_SECOND, MMSP2_CRYSTAL_HZ) + 1);
    }
}

static void mmsp2_timer_set_count(Mmsp2TimerState *s, uint32_t count)
{
    s->tcount_at_base = count;
    s->tcount_base_ns = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL);
    /* The base must be updated before re-arming, because the arming reads the count back from it. */
    mmsp2_timer_arm_matches(s);
}

static void mmsp2_timer_match(Mmsp2TimerState *s, int i)
{
    /* The status bit is set whatever TINTEN holds; only the interrupt line is gated by it. */
    s->tstatus |= 1 << i;
    /* mmsp2_wdt.c and arch_reset: with the watchdog on, match 3 resets the machine. */
    if (i == 3 && (s->tcontrol & WDT_EN)) {
        qemu_system_reset_request(SHUTDOWN_CAUSE_GUEST_RESET);
    }
    /* Next time round, 2^32 ticks on. */
    timer_mod(s->match_timer[i], qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL) +
              muldiv64(1ull << 32, NANOSECONDS_PER_SECOND, MMSP2_CRYSTAL_HZ));
    mmsp2_timer_update_irq(s);
}

static void mmsp2_timer_match0(void *opaque) { mmsp2_timer_match(opaque, 0); }
static void mmsp2_timer_match1(void *opaque) { mmsp2_timer_match(opaque, 1); }
static void mmsp2_timer_match2(void *opaque) { mmsp2_timer_match(opaque, 2); }
static void mmsp2_timer_match3(void *opaque) { mmsp2_timer_match(opaque, 3); }

static uint64_t mmsp2_timer_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2TimerState *s = opaque;
    uint32_t value;

    switch (offset) {
    case TCONTROL:
        return s->tcontrol;
    case TSTATUS:
        return s->tstatus;
    case TINTEN:
        return s->tinten;
    }
    /* Only halves arrive here. For example, offset 0x0A gives (0x0A - 4) >> 2 = 1, so it is
       TMATCH1, and bit 1 of the offset selects its high half. */
    value = offset < TMATCH0 ? mmsp2_timer_count(s) : s->tmatch[(offset - TMATCH0) >> 2];
    return (offset & 2) ? value >> 16 : value & 0xffff;
}

static uint32_t with_half(uint32_t word, hwaddr offset, uint16_t half)
{
    /* Replaces one half of the word. For example, word 0x12345678 with half 0xABCD at offset 2
       gives 0xABCD5678. */
    return (offset & 2) ? (word & 0xffff) | (uint32_t)half << 16 : (word & 0xffff0000) | half;
}

static void mmsp2_timer_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2TimerState *s = opaque;

    switch (offset) {
    case TCONTROL: {
        /* The count is read before tcontrol changes, since mmsp2_timer_count depends on TIMER_EN.
           Stopping freezes this value, and starting resumes from it. */
        uint32_t count = mmsp2_timer_count(s);
        bool was_running = s->tcontrol & TIMER_EN;

        s->tcontrol = value;
        /* The count is rebased only when TIMER_EN changes. Rewriting the same enable, or toggling
           WDT_EN alone, leaves the count and the armed matches untouched. */
        if ((s->tcontrol & TIMER_EN) != was_running) {
            mmsp2_timer_set_count(s, count);
        }
        break;
    }
    case TSTATUS: /* a 1 clears a match */
        /* Writing 1 to a bit clears it. For example, writing 0x1 clears match 0 and leaves the
           others pending. */
        s->tstatus &= ~value;
        break;
    case TINTEN:
        s->tinten = value;
        break;
    default:
        if (offset < TMATCH0) {
            /* A 32-bit write to TCOUNT arrives as two halves, low first. Each half rebases the
               count and re-arms all four matches. */
            mmsp2_timer_set_count(s, with_half(mmsp2_timer_count(s), offset, value));
        } else {
            uint32_t *m = &s->tmatch[(offset - TMATCH0) >> 2];

            *m = with_half(*m, offset, value);
            /* Every match is re-armed, not only the one written, because they all share the same
               count. */
            mmsp2_timer_arm_matches(s);
        }
        break;
    }
    mmsp2_timer_update_irq(s);
}

static const MemoryRegionOps mmsp2_timer_ops = {
    .read = mmsp2_timer_read,
    .write = mmsp2_timer_write,
    MMSP2_REGISTER_ACCESS,
};

static void mmsp2_timer_reset(DeviceState *dev)
{
    Mmsp2TimerState *s = MMSP2_TIMER(dev);

    s->tcontrol = s->tstatus = s->tinten = 0;
    memset(s->tmatch, 0, sizeof s->tmatch);
    /* TIMER_EN is already cleared at this point, so arming only deletes all four match timers. */
    mmsp2_timer_set_count(s, 0);
    mmsp2_timer_update_irq(s);
}

static void mmsp2_timer_init(Object *obj)
{
    /* A QEMU timer callback receives only the opaque pointer, so each match needs its own function
       to carry its index. */
    static QEMUTimerCB *const match[MATCHES] = { mmsp2_timer_match0, mmsp2_timer_match1, mmsp2_timer_match2, mmsp2_timer_match3 };
    Mmsp2TimerState *s = MMSP2_TIMER(obj);
    int i;

    memory_region_init_io(&s->iomem, obj, &mmsp2_timer_ops, s, TYPE_MMSP2_TIMER, MMSP2_TIMER_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
    sysbus_init_irq(SYS_BUS_DEVICE(obj), &s->irq);
    for (i = 0; i < MATCHES; i++) {
        s->match_timer[i] = timer_new_ns(QEMU_CLOCK_VIRTUAL, match[i], s);
    }
}

static const VMStateDescription mmsp2_timer_vmstate = {
    .name = TYPE_MMSP2_TIMER,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT32(tcount_at_base, Mmsp2TimerState),
        VMSTATE_INT64(tcount_base_ns, Mmsp2TimerState),
        VMSTATE_UINT32_ARRAY(tmatch, Mmsp2TimerState, MATCHES),
        VMSTATE_UINT16(tcontrol, Mmsp2TimerState),
        VMSTATE_UINT16(tstatus, Mmsp2TimerState),
        VMSTATE_UINT16(tinten, Mmsp2TimerState),
        VMSTATE_TIMER_PTR_ARRAY(match_timer, Mmsp2TimerState, MATCHES),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_timer_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 timer and watchdog";
    dc->reset = mmsp2_timer_reset;
    dc->vmsd = &mmsp2_timer_vmstate;
}

static const TypeInfo mmsp2_timer_type = {
    .name = TYPE_MMSP2_TIMER,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2TimerState),
    .instance_init = mmsp2_timer_init,
    .class_init = mmsp2_timer_class_init,
};

static void mmsp2_timer_register(void)
{
    type_register_static(&mmsp2_timer_type);
}

type_init(mmsp2_timer_register)
