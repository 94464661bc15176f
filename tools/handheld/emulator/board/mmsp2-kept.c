/*
 * MMSP2 blocks a driver sets up at boot and then leaves, each keeping its registers as written so
 * that the set-up's read-modify-writes find what it set:
 * - the image signal processor at 0xC0003000 (drivers/char/mmsp2_isp.c's isp_init, for a camera
 *   the F100 has not; mmsp20_type.h's MMSP20_ISP, CON_1 to DST_HWIDTH);
 * - the touch panel's ADC at 0xC0004600 (drivers/char/mmsp2_batt.c, the battery check, which
 *   samples only when a program asks it to; mmsp2-regs.h's TPC_ADCCON to TPC_U2_VALUE).
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* The image signal processor, offsets from 0xC0003000: the first and last few. */
enum {
    ISP_CON_1 = 0x00,
    ISP_CON_2 = 0x02,
    ISP_INT_CON = 0x04,
    ISP_RGBREC = 0x3a,
    ISP_DST_HWIDTH = 0xf2,
};

/* The touch panel's ADC, offsets from 0xC0004600. */
enum {
    TPC_ADCCON = 0x00,
    TPC_ADCDAT = 0x04,
    TPC_CNTL = 0x40,
    TPC_INTR = 0x44,
    TPC_COMP_TP = 0x48,
    TPC_COMP_U1 = 0x4c,
    TPC_COMP_U2 = 0x50,
    TPC_CLK_CNTL = 0x54,
    TPC_CH_SEL = 0x58,
    TPC_TIME_PARM1 = 0x5c,
    TPC_TIME_PARM2 = 0x60,
    TPC_TIME_PARM3 = 0x64,
    TPC_X_VALUE = 0x68,
    TPC_Y_VALUE = 0x6c,
    TPC_AZ_VALUE = 0x70,
    TPC_U1_VALUE = 0x74,
    TPC_U2_VALUE = 0x78,
};

#define REGISTERS (MMSP2_ISP_SIZE / 2) /* the larger of the two */

typedef struct Mmsp2KeptState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;

    uint16_t reg[REGISTERS];
} Mmsp2KeptState;

#define TYPE_MMSP2_KEPT "mmsp2-kept"
DECLARE_INSTANCE_CHECKER(Mmsp2KeptState, MMSP2_KEPT, TYPE_MMSP2_KEPT)

static uint64_t mmsp2_kept_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2KeptState *s = opaque;

    return s->reg[offset >> 1];
}

static void mmsp2_kept_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2KeptState *s = opaque;

    s->reg[offset >> 1] = value;
}

static const MemoryRegionOps mmsp2_kept_ops = {
    .read = mmsp2_kept_read,
    .write = mmsp2_kept_write,
    MMSP2_REGISTER_ACCESS,
};

static void mmsp2_kept_reset(DeviceState *dev)
{
    Mmsp2KeptState *s = MMSP2_KEPT(dev);

    memset(s->reg, 0, sizeof s->reg);
}

static void mmsp2_isp_init(Object *obj)
{
    Mmsp2KeptState *s = MMSP2_KEPT(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_kept_ops, s, TYPE_MMSP2_ISP, MMSP2_ISP_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
}

static void mmsp2_adc_init(Object *obj)
{
    Mmsp2KeptState *s = MMSP2_KEPT(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_kept_ops, s, TYPE_MMSP2_ADC, MMSP2_ADC_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
}

static const VMStateDescription mmsp2_kept_vmstate = {
    .name = TYPE_MMSP2_KEPT,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16_ARRAY(reg, Mmsp2KeptState, REGISTERS),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_kept_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->reset = mmsp2_kept_reset;
    dc->vmsd = &mmsp2_kept_vmstate;
}

static void mmsp2_isp_class_init(ObjectClass *oc, void *data)
{
    DEVICE_CLASS(oc)->desc = "MMSP2 image signal processor, as set up";
}

static void mmsp2_adc_class_init(ObjectClass *oc, void *data)
{
    DEVICE_CLASS(oc)->desc = "MMSP2 touch panel ADC, as set up";
}

static const TypeInfo mmsp2_kept_types[] = {
    {
        .name = TYPE_MMSP2_KEPT,
        .parent = TYPE_SYS_BUS_DEVICE,
        .abstract = true,
        .instance_size = sizeof(Mmsp2KeptState),
        .class_init = mmsp2_kept_class_init,
    }, {
        .name = TYPE_MMSP2_ISP,
        .parent = TYPE_MMSP2_KEPT,
        .instance_init = mmsp2_isp_init,
        .class_init = mmsp2_isp_class_init,
    }, {
        .name = TYPE_MMSP2_ADC,
        .parent = TYPE_MMSP2_KEPT,
        .instance_init = mmsp2_adc_init,
        .class_init = mmsp2_adc_class_init,
    },
};

DEFINE_TYPES(mmsp2_kept_types)
