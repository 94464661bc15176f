/*
 * MMSP2 GPIO at 0xC0001020: 15 groups of pins, A to O, as arch/arm/mach-mmsp2/proto_gpio.c sets
 * them up and read_gpio_bit reads them. Each pin is an input line carrying its level, high until
 * something outside drives it (the pull-ups the kernel enables); GPIOxPINLVL reads the levels.
 * Each pin is an output line too: what write_gpio_bit drives on it while GPIOxALTFN makes it an
 * output, high otherwise, for the board's LCD power and backlight.
 *
 * A pin whose interrupt GPIOxINTENB enables latches an event in GPIOxEVT as its event type says
 * (set_external_irq: a rising or falling edge, or while it is high or low); a level event latches
 * again as soon as it is cleared while the pin still holds the level, and never on a pin that does
 * not (the maker's sound driver enables a low-level event on L11 while it reads high).
 * GPIOGREVTSTAT has a bit for each group with an event, and the interrupt line is high while any
 * is: irq.c's demux reads them, and clears an event with a 1 in GPIOxEVT. Every other register
 * keeps what is written.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* Offsets from 0xC0001020 (mmsp2-regs.h, mmsp20_type.h's MMSP20_GPIO); each an array of one
 * 16-bit register a group, 0x20 bytes apart, but the last few. */
enum {
    GPIOALTFNLOW = 0x000,
    GPIOALTFNHI = 0x020,
    GPIOOUT = 0x040,
    GPIOEVTTYPLOW = 0x060,
    GPIOEVTTYPHI = 0x080,
    GPIOPUENB = 0x0a0,
    GPIOINTENB = 0x0c0,
    GPIOEVT = 0x0e0,
    GPIOPADSEL = 0x100,
    GPIOGREVTSTAT = 0x120,
    GPIOPINLVL = 0x160,
    GPIOEOUT_ALIVE = 0x180, /* to GPIOJPUENB_ALIVE at 0x19e */
};

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2GpioState, MMSP2_GPIO)

struct Mmsp2GpioState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;
    qemu_irq irq;

    uint16_t level[MMSP2_GPIO_GROUPS]; /* the pins' levels, bit n pin n */
    uint16_t reg[MMSP2_GPIO_SIZE / 2]; /* as written */
    qemu_irq out[MMSP2_GPIO_PINS];
};

/* A group of fewer than 16 pins keeps its high function or event-type register shifted up by the
 * pins it lacks: proto_gpio.c ("buggy CPU") shifts it down again and checks what it wrote with
 * BUG_ON. */
static const int pins[MMSP2_GPIO_GROUPS] = { 16, 16, 16, 14, 16, 10, 16, 7, 16, 16, 8, 15, 9, 8, 6 };

static bool group_register(hwaddr offset, hwaddr array, int *group)
{
    if (offset >= array && offset < array + 2 * MMSP2_GPIO_GROUPS) {
        *group = (offset - array) >> 1;
        return true;
    }
    return false;
}

/* GPIOxALTFN's function of a pin (proto_gpio.c's _get_mmsp2_gpio_func): 1 is an output. */
#define GPIO_FUNCTION_OUT 1

static void mmsp2_gpio_drive(Mmsp2GpioState *s, int group)
{
    uint16_t low = s->reg[(GPIOALTFNLOW >> 1) + group];
    uint16_t high = s->reg[(GPIOALTFNHI >> 1) + group] >> (16 - pins[group]);
    uint16_t out = s->reg[(GPIOOUT >> 1) + group];
    int n;

    for (n = 0; n < 16; n++) {
        int function = (n < 8 ? low >> 2 * n : high >> 2 * (n - 8)) & 3;

        qemu_set_irq(s->out[group * 16 + n], function != GPIO_FUNCTION_OUT || (out >> n & 1));
    }
}

static uint16_t *group_reg(Mmsp2GpioState *s, hwaddr array, int group)
{
    return &s->reg[(array >> 1) + group];
}

/* Event types (hardware.h's EINT_*), two bits a pin, pins 0-7 in GPIOxEVTTYPLOW and 8-15 in
 * GPIOxEVTTYPHI, which holds them shifted up as it was written. */
enum { EVENT_RISING, EVENT_FALLING, EVENT_HIGH, EVENT_LOW };

static int event_type(Mmsp2GpioState *s, int group, int pin)
{
    uint16_t types = pin < 8 ? *group_reg(s, GPIOEVTTYPLOW, group)
                             : *group_reg(s, GPIOEVTTYPHI, group) >> (16 - pins[group]);

    return (types >> (pin % 8 * 2)) & 3;
}

/* The pins of GROUP whose level event holds now. */
static uint16_t level_events(Mmsp2GpioState *s, int group)
{
    uint16_t held = 0;
    int pin;

    for (pin = 0; pin < 16; pin++) {
        int type = event_type(s, group, pin);
        bool high = s->level[group] & (1 << pin);

        if ((type == EVENT_HIGH && high) || (type == EVENT_LOW && !high)) {
            held |= 1 << pin;
        }
    }
    return held;
}

static uint16_t group_events(Mmsp2GpioState *s)
{
    uint16_t groups = 0;
    int group;

    for (group = 0; group < MMSP2_GPIO_GROUPS; group++) {
        groups |= *group_reg(s, GPIOEVT, group) ? 1 << group : 0;
    }
    return groups;
}

/* Latches the level events the enabled pins hold, and raises the line for any event. */
static void mmsp2_gpio_update(Mmsp2GpioState *s)
{
    int group;

    for (group = 0; group < MMSP2_GPIO_GROUPS; group++) {
        *group_reg(s, GPIOEVT, group) |= level_events(s, group) & *group_reg(s, GPIOINTENB, group);
    }
    qemu_set_irq(s->irq, group_events(s) != 0);
}

static uint64_t mmsp2_gpio_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2GpioState *s = opaque;
    int group;

    if (group_register(offset, GPIOPINLVL, &group)) {
        return s->level[group];
    }
    if (offset == GPIOGREVTSTAT) {
        return group_events(s);
    }
    return s->reg[offset >> 1];
}

static void mmsp2_gpio_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2GpioState *s = opaque;
    int group;

    if (group_register(offset, GPIOALTFNHI, &group) || group_register(offset, GPIOEVTTYPHI, &group)) {
        value <<= 16 - pins[group];
    }
    if (group_register(offset, GPIOEVT, &group)) {
        /* A 1 clears the pin's event. */
        *group_reg(s, GPIOEVT, group) &= ~value;
    } else if (offset != GPIOGREVTSTAT) {
        s->reg[offset >> 1] = value;
    }
    if (group_register(offset, GPIOALTFNLOW, &group) || group_register(offset, GPIOALTFNHI, &group) ||
        group_register(offset, GPIOOUT, &group)) {
        mmsp2_gpio_drive(s, group);
    }
    mmsp2_gpio_update(s);
}

static const MemoryRegionOps mmsp2_gpio_ops = {
    .read = mmsp2_gpio_read,
    .write = mmsp2_gpio_write,
    MMSP2_REGISTER_ACCESS,
};

static void mmsp2_gpio_set_pin(void *opaque, int n, int level)
{
    Mmsp2GpioState *s = opaque;
    int group = n / 16, pin = n % 16;
    uint16_t bit = 1 << pin;
    bool was = s->level[group] & bit;

    s->level[group] = level ? s->level[group] | bit : s->level[group] & ~bit;
    if (was != !!level && (*group_reg(s, GPIOINTENB, group) & bit) &&
        event_type(s, group, pin) == (level ? EVENT_RISING : EVENT_FALLING)) {
        *group_reg(s, GPIOEVT, group) |= bit;
    }
    mmsp2_gpio_update(s);
}

/* The pins' levels are what drives them from outside, which a reset does not change. GPIOHOUT is
 * what the boot loader leaves there (board/mmsp2dtk/sdk2x_system.c l.468, 0x000E), the LCD's
 * power and backlight on (H1, H2): mmsp2fb.c makes both outputs before it writes them, and the
 * screen stays lit meanwhile. */
static void mmsp2_gpio_reset(DeviceState *dev)
{
    Mmsp2GpioState *s = MMSP2_GPIO(dev);
    int i;

    memset(s->reg, 0, sizeof s->reg);
    s->reg[(GPIOOUT >> 1) + 'H' - 'A'] = 0x000e;
    for (i = 0; i < MMSP2_GPIO_GROUPS; i++) {
        mmsp2_gpio_drive(s, i);
    }
    mmsp2_gpio_update(s);
}

static void mmsp2_gpio_init(Object *obj)
{
    Mmsp2GpioState *s = MMSP2_GPIO(obj);
    int i;

    memory_region_init_io(&s->iomem, obj, &mmsp2_gpio_ops, s, TYPE_MMSP2_GPIO, MMSP2_GPIO_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
    sysbus_init_irq(SYS_BUS_DEVICE(obj), &s->irq);
    qdev_init_gpio_in_named(DEVICE(obj), mmsp2_gpio_set_pin, MMSP2_GPIO_PIN_LINES, MMSP2_GPIO_PINS);
    qdev_init_gpio_out_named(DEVICE(obj), s->out, MMSP2_GPIO_OUT_LINES, MMSP2_GPIO_PINS);
    for (i = 0; i < MMSP2_GPIO_GROUPS; i++) {
        s->level[i] = 0xffff;
    }
}

static const VMStateDescription mmsp2_gpio_vmstate = {
    .name = TYPE_MMSP2_GPIO,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16_ARRAY(level, Mmsp2GpioState, MMSP2_GPIO_GROUPS),
        VMSTATE_UINT16_ARRAY(reg, Mmsp2GpioState, MMSP2_GPIO_SIZE / 2),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_gpio_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 GPIO";
    dc->reset = mmsp2_gpio_reset;
    dc->vmsd = &mmsp2_gpio_vmstate;
}

static const TypeInfo mmsp2_gpio_type = {
    .name = TYPE_MMSP2_GPIO,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2GpioState),
    .instance_init = mmsp2_gpio_init,
    .class_init = mmsp2_gpio_class_init,
};

static void mmsp2_gpio_register(void)
{
    type_register_static(&mmsp2_gpio_type);
}

type_init(mmsp2_gpio_register)
