/*
 * MMSP2 I2C controller at 0xC0000D00, as the maker's kernel sets it up (drivers/i2c/
 * i2c-adap-mmsp2.c's i2c_mmsp2_init: a read-modify-write of IICCON for its clock source, prescaler
 * and interrupt enable) and then leaves: its TV encoder driver only configures its pins, and no
 * transfer starts while the game plays. So the registers keep what is written, byte-wide as
 * mmsp2-regs.h's __REGB names them, and no bus stands behind them.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* Offsets from 0xC0000D00 (mmsp2-regs.h). */
enum {
    IICCON = 0x00,
    IICSTAT = 0x02,
    IICADD = 0x04,
    IICDS = 0x06,
};

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2IicState, MMSP2_IIC)

struct Mmsp2IicState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;

    uint8_t reg[MMSP2_IIC_SIZE / 2]; /* IICCON, IICSTAT, IICADD, IICDS, as written */
};

static uint64_t mmsp2_iic_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2IicState *s = opaque;

    return s->reg[offset >> 1];
}

static void mmsp2_iic_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2IicState *s = opaque;

    s->reg[offset >> 1] = value;
}

/* Each register is a byte at an even address: the odd ones and wider accesses name nothing. */
static bool mmsp2_iic_accepts(void *opaque, hwaddr offset, unsigned size, bool is_write, MemTxAttrs attrs)
{
    return !(offset & 1);
}

static const MemoryRegionOps mmsp2_iic_ops = {
    .read = mmsp2_iic_read,
    .write = mmsp2_iic_write,
    .endianness = DEVICE_LITTLE_ENDIAN,
    .valid = { .min_access_size = 1, .max_access_size = 1, .accepts = mmsp2_iic_accepts },
};

static void mmsp2_iic_reset(DeviceState *dev)
{
    Mmsp2IicState *s = MMSP2_IIC(dev);

    memset(s->reg, 0, sizeof s->reg);
}

static void mmsp2_iic_init(Object *obj)
{
    Mmsp2IicState *s = MMSP2_IIC(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_iic_ops, s, TYPE_MMSP2_IIC, MMSP2_IIC_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
}

static const VMStateDescription mmsp2_iic_vmstate = {
    .name = TYPE_MMSP2_IIC,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT8_ARRAY(reg, Mmsp2IicState, MMSP2_IIC_SIZE / 2),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_iic_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 I2C controller, as set up";
    dc->reset = mmsp2_iic_reset;
    dc->vmsd = &mmsp2_iic_vmstate;
}

static const TypeInfo mmsp2_iic_type = {
    .name = TYPE_MMSP2_IIC,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2IicState),
    .instance_init = mmsp2_iic_init,
    .class_init = mmsp2_iic_class_init,
};

static void mmsp2_iic_register(void)
{
    type_register_static(&mmsp2_iic_type);
}

type_init(mmsp2_iic_register)
