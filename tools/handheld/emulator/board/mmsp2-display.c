/*
 * MMSP2 display: the display controller (DPC) at 0xC0002800 and the multi-layer controller (MLC)
 * at 0xC0002880, as drivers/video/mmsp2fb.c sets them up through arch/arm/mach-mmsp2/proto_dpc.c
 * and proto_mlc.c. The LCD's timings in the DPC keep what is written; what the screen shows is the
 * MLC's RGB layer, its first region, 320 x 240 at 16 bits a pixel, scanned out from memory while
 * OVLAY_CNTR enables it, and black otherwise, as the LCD shows nothing then. The LCD is black too
 * while the board's backlight is off (its input MMSP2_LCD_BACKLIGHT low). The other layers (video,
 * OSD, cursor) no driver here enables; their registers keep what is written.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/bswap.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "ui/console.h"
#include "exec/cpu-common.h"
#include "mmsp2.h"

#define LCD_WIDTH 320
#define LCD_HEIGHT 240

/* DPC, offsets from 0xC0002800 (mmsp20_type.h's MMSP20_DPC): DPC_CNTL first, DPC_CLKCNTL at 0x48
 * last. */
enum {
    DPC_CNTL = 0x00,
    DPC_X_MAX = 0x16,
    DPC_Y_MAX = 0x18,
    DPC_CLKCNTL = 0x48,
};

/* MLC, offsets from 0xC0002880 (mmsp20_type.h's MMSP20_MLC). */
enum {
    MLC_OVLAY_CNTR = 0x00,
    MLC_RGB_CNTL = 0x5a,
    MLC_RGB_HW = 0x8c,
    MLC_RGB_OADR_L = 0x8e,
    MLC_RGB_OADR_H = 0x90,
};

#define OVLAY_CNTR_RGB_ON (1 << 2) /* proto_mlc.c: the RGB layer on */

/* Both keep their registers as written; the MLC also scans out. */
typedef struct Mmsp2DisplayState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;
    QemuConsole *con;

    uint16_t reg[MMSP2_MLC_SIZE / 2];
    bool lit; /* the LCD's backlight, the board's */
} Mmsp2DisplayState;

#define TYPE_MMSP2_DISPLAY "mmsp2-display"
DECLARE_INSTANCE_CHECKER(Mmsp2DisplayState, MMSP2_DISPLAY, TYPE_MMSP2_DISPLAY)

static uint64_t mmsp2_display_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2DisplayState *s = opaque;

    return s->reg[offset >> 1];
}

static void mmsp2_display_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2DisplayState *s = opaque;

    s->reg[offset >> 1] = value;
}

static const MemoryRegionOps mmsp2_display_ops = {
    .read = mmsp2_display_read,
    .write = mmsp2_display_write,
    MMSP2_REGISTER_ACCESS,
};

/* The RGB layer's first region, RGB565, widened by shifting as QEMU's own displays do. */
static void mmsp2_mlc_update(void *opaque)
{
    Mmsp2DisplayState *s = opaque;
    DisplaySurface *surface = qemu_console_surface(s->con);
    bool on = s->lit && (s->reg[MLC_OVLAY_CNTR >> 1] & OVLAY_CNTR_RGB_ON) != 0;
    hwaddr base = s->reg[MLC_RGB_OADR_L >> 1] | (hwaddr)s->reg[MLC_RGB_OADR_H >> 1] << 16;
    uint32_t stride = s->reg[MLC_RGB_HW >> 1] ? s->reg[MLC_RGB_HW >> 1] : LCD_WIDTH * 2;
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

            out[x] = r << 19 | g << 10 | b << 3;
        }
    }
    dpy_gfx_update(s->con, 0, 0, LCD_WIDTH, LCD_HEIGHT);
}

static const GraphicHwOps mmsp2_mlc_display_ops = {
    .gfx_update = mmsp2_mlc_update,
};

static void mmsp2_display_reset(DeviceState *dev)
{
    Mmsp2DisplayState *s = MMSP2_DISPLAY(dev);

    memset(s->reg, 0, sizeof s->reg);
}

static void mmsp2_mlc_set_backlight(void *opaque, int n, int level)
{
    Mmsp2DisplayState *s = opaque;

    s->lit = level;
}

static void mmsp2_mlc_realize(DeviceState *dev, Error **errp)
{
    Mmsp2DisplayState *s = MMSP2_DISPLAY(dev);

    s->con = graphic_console_init(dev, 0, &mmsp2_mlc_display_ops, s);
    qemu_console_resize(s->con, LCD_WIDTH, LCD_HEIGHT);
}

static void mmsp2_dpc_init(Object *obj)
{
    Mmsp2DisplayState *s = MMSP2_DISPLAY(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_display_ops, s, TYPE_MMSP2_DPC, MMSP2_DPC_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
}

/* Lit until the board says otherwise: a board may have no backlight it switches. */
static void mmsp2_mlc_init(Object *obj)
{
    Mmsp2DisplayState *s = MMSP2_DISPLAY(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_display_ops, s, TYPE_MMSP2_MLC, MMSP2_MLC_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
    qdev_init_gpio_in_named(DEVICE(obj), mmsp2_mlc_set_backlight, MMSP2_LCD_BACKLIGHT, 1);
    s->lit = true;
}

static const VMStateDescription mmsp2_display_vmstate = {
    .name = TYPE_MMSP2_DISPLAY,
    .version_id = 2,
    .minimum_version_id = 2,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16_ARRAY(reg, Mmsp2DisplayState, MMSP2_MLC_SIZE / 2),
        VMSTATE_BOOL(lit, Mmsp2DisplayState),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_display_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->reset = mmsp2_display_reset;
    dc->vmsd = &mmsp2_display_vmstate;
}

static void mmsp2_dpc_class_init(ObjectClass *oc, void *data)
{
    DEVICE_CLASS(oc)->desc = "MMSP2 display controller";
}

static void mmsp2_mlc_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 multi-layer controller, its RGB layer on the LCD";
    dc->realize = mmsp2_mlc_realize;
}

static const TypeInfo mmsp2_display_types[] = {
    {
        .name = TYPE_MMSP2_DISPLAY,
        .parent = TYPE_SYS_BUS_DEVICE,
        .abstract = true,
        .instance_size = sizeof(Mmsp2DisplayState),
        .class_init = mmsp2_display_class_init,
    }, {
        .name = TYPE_MMSP2_DPC,
        .parent = TYPE_MMSP2_DISPLAY,
        .instance_init = mmsp2_dpc_init,
        .class_init = mmsp2_dpc_class_init,
    }, {
        .name = TYPE_MMSP2_MLC,
        .parent = TYPE_MMSP2_DISPLAY,
        .instance_init = mmsp2_mlc_init,
        .class_init = mmsp2_mlc_class_init,
    },
};

DEFINE_TYPES(mmsp2_display_types)
