/*
 * MMSP2 interrupt controller, the S3C2410's layout as arch/arm/mach-mmsp2/irq.c drives it: 32
 * sources, each an input line; a source whose line is high stays pending in SRCPEND until the
 * kernel clears it there, and is pending again at once if its line is still high. The second
 * level (the timer's matches, the DMA channels, the UART events) is each block's own register.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/host-utils.h"
#include "qemu/log.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* Offsets from 0xC0000800 (mmsp2-regs.h); each register 32 bits. */
enum {
    SRCPEND = 0x00,
    INTMOD = 0x04,
    INTMASK = 0x08,
    IPRIORITY = 0x0c,
    INTPEND = 0x10,
    INTOFFSET = 0x14,
};

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2IntcState, MMSP2_INTC)

struct Mmsp2IntcState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;
    qemu_irq irq;

    uint32_t level; /* the sources' lines */
    uint32_t srcpend, intmod, intmask, ipriority;
};

static void intc_update(Mmsp2IntcState *s)
{
    s->srcpend |= s->level;
    qemu_set_irq(s->irq, (s->srcpend & ~s->intmask) != 0);
}

static void intc_set_source(void *opaque, int n, int level)
{
    Mmsp2IntcState *s = opaque;

    s->level = deposit32(s->level, n, 1, level != 0);
    intc_update(s);
}

static uint32_t intc_read32(Mmsp2IntcState *s, hwaddr reg)
{
    uint32_t intpend = s->srcpend & ~s->intmask;

    switch (reg) {
    case SRCPEND:
        return s->srcpend;
    case INTMOD:
        return s->intmod;
    case INTMASK:
        return s->intmask;
    case IPRIORITY:
        return s->ipriority;
    case INTPEND:
        return intpend;
    default: /* INTOFFSET: the lowest source pending */
        return intpend ? ctz32(intpend) : 0;
    }
}

/* The kernel reaches these 32 bits at a time; a half written alone keeps the other half. */
static uint64_t intc_read(void *opaque, hwaddr offset, unsigned size)
{
    uint32_t value = intc_read32(opaque, offset & ~3);

    return (offset & 2) ? value >> 16 : value & 0xffff;
}

static void intc_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2IntcState *s = opaque;
    uint32_t shift = (offset & 2) ? 16 : 0, mask = 0xffffu << shift, v = (uint32_t)value << shift;

    switch (offset & ~3) {
    case SRCPEND:
    case INTPEND: /* a 1 clears the source */
        s->srcpend &= ~v;
        break;
    case INTMOD:
        s->intmod = (s->intmod & ~mask) | v;
        break;
    case INTMASK:
        s->intmask = (s->intmask & ~mask) | v;
        break;
    case IPRIORITY:
        s->ipriority = (s->ipriority & ~mask) | v;
        break;
    default:
        qemu_log_mask(LOG_GUEST_ERROR, "mmsp2-intc: INTOFFSET is read-only\n");
        break;
    }
    intc_update(s);
}

static const MemoryRegionOps intc_ops = {
    .read = intc_read,
    .write = intc_write,
    MMSP2_REGISTER_ACCESS,
};

static void intc_reset(DeviceState *dev)
{
    Mmsp2IntcState *s = MMSP2_INTC(dev);

    s->srcpend = 0;
    s->intmod = 0;
    s->intmask = 0xffffffff;
    s->ipriority = 0;
    intc_update(s);
}

static void intc_init(Object *obj)
{
    Mmsp2IntcState *s = MMSP2_INTC(obj);

    memory_region_init_io(&s->iomem, obj, &intc_ops, s, TYPE_MMSP2_INTC, MMSP2_INTC_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
    sysbus_init_irq(SYS_BUS_DEVICE(obj), &s->irq);
    qdev_init_gpio_in(DEVICE(obj), intc_set_source, MMSP2_IRQ_COUNT);
}

static const VMStateDescription intc_vmstate = {
    .name = TYPE_MMSP2_INTC,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT32(level, Mmsp2IntcState),
        VMSTATE_UINT32(srcpend, Mmsp2IntcState),
        VMSTATE_UINT32(intmod, Mmsp2IntcState),
        VMSTATE_UINT32(intmask, Mmsp2IntcState),
        VMSTATE_UINT32(ipriority, Mmsp2IntcState),
        VMSTATE_END_OF_LIST()
    }
};

static void intc_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 interrupt controller";
    dc->reset = intc_reset;
    dc->vmsd = &intc_vmstate;
}

static const TypeInfo intc_type = {
    .name = TYPE_MMSP2_INTC,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2IntcState),
    .instance_init = intc_init,
    .class_init = intc_class_init,
};

static void intc_register(void)
{
    type_register_static(&intc_type);
}

type_init(intc_register)
