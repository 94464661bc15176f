/*
 * MMSP2 memory controller, its two register blocks: bank A's SDRAM timing at 0xC0003800 and bank
 * C's static memory (NAND, PCMCIA, IDE) at 0xC0003A00. No driver here needs them to do anything:
 * the SDRAM is QEMU's RAM, and arch/arm/mach-mmsp2/mdk.c only sets bank C's bus to 16 bits
 * (MEMCFG). They keep what is written, so that a program on the guest reads what it set.
 *
 * Bank A reads after reset what a running handheld holds. The Open2x boot loader leaves it to the
 * stage before it: its own memsetup is commented out of cpu/arm920t/start.S, and its table of
 * registers (board/mmsp2dtk/sdk2x_system.c, under SDK2X_SYSTEM_INITIALISE, which nothing defines)
 * is not built, but that table records the values: MEMCFGX 0x001A, MEMTIMEX0 0x7777, MEMTIMEX1
 * 0x07F2, MEMACTPWDX 0x00FF, MEMREFX 0x0100.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* Bank A, offsets from 0xC0003800 (mmsp2-regs.h); all 16 bits. */
enum {
    MEMCFGX = 0x00,
    MEMTIMEX0 = 0x02,
    MEMTIMEX1 = 0x04,
    MEMACTPWDX = 0x06,
    MEMREFX = 0x08,
};

/* Bank C, offsets from 0xC0003A00 (mmsp2-regs.h): MEMCFG, MEMTIME0 to 4, the wait, page, IDE,
 * PCMCIA and DMA timings, and NAND's control, timing, ECC and count, MEMNANDCNT the last. */
enum {
    MEMCFG = 0x00,
    MEMNANDCNT = 0x44,
};

#define REGISTERS (MMSP2_BANKC_SIZE / 2) /* the larger of the two */

typedef struct Mmsp2MemctlState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;

    uint16_t reg[REGISTERS];
} Mmsp2MemctlState;

#define TYPE_MMSP2_MEMCTL "mmsp2-memctl"
DECLARE_INSTANCE_CHECKER(Mmsp2MemctlState, MMSP2_MEMCTL, TYPE_MMSP2_MEMCTL)

static uint64_t mmsp2_memctl_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2MemctlState *s = opaque;

    return s->reg[offset >> 1];
}

static void mmsp2_memctl_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2MemctlState *s = opaque;

    s->reg[offset >> 1] = value;
}

static const MemoryRegionOps mmsp2_memctl_ops = {
    .read = mmsp2_memctl_read,
    .write = mmsp2_memctl_write,
    MMSP2_REGISTER_ACCESS,
};

static void mmsp2_sdram_reset(DeviceState *dev)
{
    Mmsp2MemctlState *s = MMSP2_MEMCTL(dev);

    memset(s->reg, 0, sizeof s->reg);
    s->reg[MEMCFGX >> 1] = 0x001a;
    s->reg[MEMTIMEX0 >> 1] = 0x7777;
    s->reg[MEMTIMEX1 >> 1] = 0x07f2;
    s->reg[MEMACTPWDX >> 1] = 0x00ff;
    s->reg[MEMREFX >> 1] = 0x0100;
}

static void mmsp2_bankc_reset(DeviceState *dev)
{
    Mmsp2MemctlState *s = MMSP2_MEMCTL(dev);

    memset(s->reg, 0, sizeof s->reg);
}

static void mmsp2_sdram_init(Object *obj)
{
    Mmsp2MemctlState *s = MMSP2_MEMCTL(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_memctl_ops, s, TYPE_MMSP2_SDRAM, MMSP2_SDRAM_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
}

static void mmsp2_bankc_init(Object *obj)
{
    Mmsp2MemctlState *s = MMSP2_MEMCTL(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_memctl_ops, s, TYPE_MMSP2_BANKC, MMSP2_BANKC_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
}

static const VMStateDescription mmsp2_memctl_vmstate = {
    .name = TYPE_MMSP2_MEMCTL,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16_ARRAY(reg, Mmsp2MemctlState, REGISTERS),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_memctl_class_init(ObjectClass *oc, void *data)
{
    DEVICE_CLASS(oc)->vmsd = &mmsp2_memctl_vmstate;
}

static void mmsp2_sdram_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 SDRAM controller (bank A)";
    dc->reset = mmsp2_sdram_reset;
}

static void mmsp2_bankc_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 static memory controller (bank C)";
    dc->reset = mmsp2_bankc_reset;
}

static const TypeInfo mmsp2_memctl_types[] = {
    {
        .name = TYPE_MMSP2_MEMCTL,
        .parent = TYPE_SYS_BUS_DEVICE,
        .abstract = true,
        .instance_size = sizeof(Mmsp2MemctlState),
        .class_init = mmsp2_memctl_class_init,
    }, {
        .name = TYPE_MMSP2_SDRAM,
        .parent = TYPE_MMSP2_MEMCTL,
        .instance_init = mmsp2_sdram_init,
        .class_init = mmsp2_sdram_class_init,
    }, {
        .name = TYPE_MMSP2_BANKC,
        .parent = TYPE_MMSP2_MEMCTL,
        .instance_init = mmsp2_bankc_init,
        .class_init = mmsp2_bankc_class_init,
    },
};

DEFINE_TYPES(mmsp2_memctl_types)
