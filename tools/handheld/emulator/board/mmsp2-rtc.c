/*
 * MMSP2 real-time clock and reset block at 0xC0000C00: RTCTCNT counts seconds from the host's
 * time at start, as the board's battery-backed clock keeps them (drivers/char/mmsp2-rtc.c, time.h's
 * mmsp2_get_rtc_time); the other registers keep what the kernel writes (time.h's mmsp2_set_rtc
 * writes RTCTSET and reads RTCCTRL; no driver here sets the clock through them).
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/timer.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* Offsets from 0xC0000C00 (mmsp2-regs.h). RTCTSET and RTCTCNT are 32 bits, the rest 16. */
enum {
    RTCTSET = 0x00,
    RTCTCNT = 0x04,
    RTCSTCNT = 0x08,
    TICKSET = 0x0a,
    ALARMT = 0x0c,
    PWRMGR = 0x10,
    CLKMGR = 0x12,
    RSTCTRL = 0x14,
    RSTST = 0x16,
    BOOTCTRL = 0x18,
    LOCKTIME = 0x1a,
    RSTTIME = 0x1c,
    EXTCTRL = 0x1e,
    STOPTSET = 0x20,
    RTCCTRL = 0x22,
    RTSTRL = 0x24,
};

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2RtcState, MMSP2_RTC)

struct Mmsp2RtcState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;

    int64_t base_seconds; /* the host's time when the board started */
    uint16_t reg[MMSP2_RTC_SIZE / 2]; /* as written, RTCTCNT aside */
};

static uint64_t mmsp2_rtc_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2RtcState *s = opaque;

    if (offset == RTCTCNT || offset == RTCTCNT + 2) {
        uint32_t seconds = s->base_seconds + qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL) / NANOSECONDS_PER_SECOND;
        return (offset & 2) ? seconds >> 16 : seconds & 0xffff;
    }
    return s->reg[offset >> 1];
}

static void mmsp2_rtc_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2RtcState *s = opaque;

    s->reg[offset >> 1] = value;
}

static const MemoryRegionOps mmsp2_rtc_ops = {
    .read = mmsp2_rtc_read,
    .write = mmsp2_rtc_write,
    MMSP2_REGISTER_ACCESS,
};

static void mmsp2_rtc_reset(DeviceState *dev)
{
    Mmsp2RtcState *s = MMSP2_RTC(dev);

    memset(s->reg, 0, sizeof s->reg);
}

static void mmsp2_rtc_realize(DeviceState *dev, Error **errp)
{
    Mmsp2RtcState *s = MMSP2_RTC(dev);

    s->base_seconds = time(NULL);
}

static void mmsp2_rtc_init(Object *obj)
{
    Mmsp2RtcState *s = MMSP2_RTC(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_rtc_ops, s, TYPE_MMSP2_RTC, MMSP2_RTC_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
}

static const VMStateDescription mmsp2_rtc_vmstate = {
    .name = TYPE_MMSP2_RTC,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_INT64(base_seconds, Mmsp2RtcState),
        VMSTATE_UINT16_ARRAY(reg, Mmsp2RtcState, MMSP2_RTC_SIZE / 2),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_rtc_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 real-time clock";
    dc->realize = mmsp2_rtc_realize;
    dc->reset = mmsp2_rtc_reset;
    dc->vmsd = &mmsp2_rtc_vmstate;
}

static const TypeInfo mmsp2_rtc_type = {
    .name = TYPE_MMSP2_RTC,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2RtcState),
    .instance_init = mmsp2_rtc_init,
    .class_init = mmsp2_rtc_class_init,
};

static void mmsp2_rtc_register(void)
{
    type_register_static(&mmsp2_rtc_type);
}

type_init(mmsp2_rtc_register)
