/*
 * MMSP2 clock and power manager at 0xC0000900: the PLLs as the boot loader leaves them, which
 * the kernel reads back to know its clocks (arch/arm/mach-mmsp2/generic.c's mmsp2_get_fclk and
 * friends, the boot loader's cpu/arm920t/start.S ramping FCLK to 199 MHz): FCLK 199,065,600 Hz,
 * UCLK 95,846,400 Hz, ACLK 147,456,000 Hz. Every register keeps what is written: a PLL set anew
 * keeps its old value in the VSET register, since nothing here changes speed.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* Offsets from 0xC0000900 (mmsp2-regs.h); all 16 bits. */
enum {
    PWMODE = 0x00,
    CLKCHGST = 0x02,
    SYSCLKEN = 0x04,
    COMCLKEN = 0x08,
    VGCLKEN = 0x0a,
    ASCLKEN = 0x0c,
    FPLLSETV = 0x10,
    FPLLVSET = 0x12,
    UPLLSETV = 0x14,
    UPLLVSET = 0x16,
    APLLSETV = 0x18,
    APLLVSET = 0x1a,
    SYSCSET = 0x1c,
    ESYSCSET = 0x1e,
    UIRMCSET = 0x20,
    AUDICSET = 0x22,
    DISPCSET = 0x24,
    IMAGCSET = 0x26,
    URT0CSET = 0x28,
    UAR1CSET = 0x2a,
    A940TMODE = 0x2c,
    SPDICSET = 0x2e,
};

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2ClockState, MMSP2_CLOCK)

struct Mmsp2ClockState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;

    uint16_t reg[MMSP2_CLOCK_SIZE / 2];
};

static uint64_t mmsp2_clock_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2ClockState *s = opaque;

    return s->reg[offset >> 1];
}

static void mmsp2_clock_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2ClockState *s = opaque;

    s->reg[offset >> 1] = value;
}

static const MemoryRegionOps mmsp2_clock_ops = {
    .read = mmsp2_clock_read,
    .write = mmsp2_clock_write,
    MMSP2_REGISTER_ACCESS,
};

static void mmsp2_clock_reset(DeviceState *dev)
{
    Mmsp2ClockState *s = MMSP2_CLOCK(dev);

    memset(s->reg, 0, sizeof s->reg);
    /* (M + 8) * 7372800 / ((P + 2) * 2^S), M, P and S in bits 15-8, 7-2 and 1-0 */
    s->reg[FPLLVSET >> 1] = 0x4904;
    s->reg[UPLLVSET >> 1] = 0x1f04;
    s->reg[APLLVSET >> 1] = 0x2000;
}

static void mmsp2_clock_init(Object *obj)
{
    Mmsp2ClockState *s = MMSP2_CLOCK(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_clock_ops, s, TYPE_MMSP2_CLOCK, MMSP2_CLOCK_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
}

static const VMStateDescription mmsp2_clock_vmstate = {
    .name = TYPE_MMSP2_CLOCK,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16_ARRAY(reg, Mmsp2ClockState, MMSP2_CLOCK_SIZE / 2),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_clock_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 clock and power manager";
    dc->reset = mmsp2_clock_reset;
    dc->vmsd = &mmsp2_clock_vmstate;
}

static const TypeInfo mmsp2_clock_type = {
    .name = TYPE_MMSP2_CLOCK,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2ClockState),
    .instance_init = mmsp2_clock_init,
    .class_init = mmsp2_clock_class_init,
};

static void mmsp2_clock_register(void)
{
    type_register_static(&mmsp2_clock_type);
}

type_init(mmsp2_clock_register)
