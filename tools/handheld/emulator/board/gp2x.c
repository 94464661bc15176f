/*
 * The GP2X, its two models: MagicEyes' MMSP2 (an ARM920T and its peripherals) as the handheld's
 * Linux 2.4 kernels drive it, Open2x's 2.4.26 for the F100 and the F200 and the maker's own 2.4.25
 * for the F100. Written for charge's tests from those kernels' own drivers, not from a datasheet:
 * each behaviour names the driver that needs it, and whatever no driver asks for is left out.
 *
 * Several files, as QEMU writes its boards, a device or a family of them a file, so that each
 * reads alone and a device yet to come is a file of its own and a few lines in the SoC (as the SD
 * controller came): mmsp2-soc.c builds the SoC from mmsp2-intc.c, -timer.c, -rtc.c, -clock.c,
 * -memctl.c, -dma.c, -ac97.c, -gpio.c, -uart.c, -sdi.c, -display.c, -kept.c and -iic.c (their
 * shared names in mmsp2.h), and this file the machine around it: its RAM, its buttons
 * (gp2x-buttons.c) wired to the SoC's pins, its LCD's power and backlight, the card in its SD slot,
 * a board register of its own, the kernel's boot.
 *
 * A model is a table below (Gp2xModel: its contacts, the idle levels of the pins its kernel reads
 * that no button drives, its LCD's pins), each a machine type, gp2x-f100 and gp2x-f200, as QEMU
 * gives each revision of a board its own type (raspi2b and raspi3b, sx1 and sx1-v1): a model is
 * hardware, fixed when the machine is made, not an option of it. -M gp2x is the F100.
 *
 * Serial ports: the first is UART0 (the kernel's console), the second takes 32-bit button words
 * for the buttons (src/button_word.h's layout, whatever the model), the third is UART1. QEMU's
 * keyboard presses the buttons too (gp2x-buttons.c). What the AC97's DMA plays goes to QEMU's
 * audio (-audiodev).
 *
 * The board register at 0xC000FF00, 32 bits, read-only, reads 0x554D4551, "QEMU" in ASCII
 * little-endian (its 16-bit halves 0x4551 and 0x554D): a program on the guest reads it through
 * /dev/mem to tell the emulated handheld from a real one. No MMSP2 header or driver names any
 * address of the I/O space from 0xC0005000 up.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/units.h"
#include "qemu/host-utils.h"
#include "qemu/log.h"
#include "qemu/error-report.h"
#include "qapi/error.h"
#include "hw/boards.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "hw/qdev-properties.h"
#include "hw/qdev-properties-system.h"
#include "hw/arm/boot.h"
#include "hw/sd/sd.h"
#include "sysemu/blockdev.h"
#include "sysemu/sysemu.h"
#include "exec/address-spaces.h"
#include "cpu.h"
#include "mmsp2.h"
#include "gp2x.h"
#include "button_word.h"

/* The kernel takes 32 MB whatever the boot tags say, and keeps its framebuffer and the sound
 * buffers above that (include/asm-arm/arch-mmsp2/hardware.h, PA_ARM940_BASE with shadow on). */
#define GP2X_RAM_SIZE (64 * MiB)
#define GP2X_LINUX_RAM (32 * MiB)
#define GP2X_BOARD_ID 395 /* MACH_TYPE_MMSP2_MDK */

#define GP2X_BOARD_REGISTER 0xc000ff00
#define GP2X_BOARD_EMULATED 0x554d4551 /* "QEMU" */

/* A contact under the buttons: its GPIO pin, pulled low while any of its buttons (button word bits)
 * is held. */
typedef struct Gp2xContact {
    char group;
    int pin;
    uint32_t buttons;
} Gp2xContact;

/* A pin its kernel reads that no button drives, held at its level. */
typedef struct Gp2xLevel {
    char group;
    int pin;
    int level;
} Gp2xLevel;

typedef struct Gp2xModel {
    const Gp2xContact *contacts;
    size_t contact_count;
    const Gp2xLevel *levels;
    size_t level_count;
    /* The LCD's power and its backlight, GPIO H pins, outputs; -1: not switched by the board. */
    int lcd_power, backlight;
} Gp2xModel;

/* The F100, as mmsp2-key.c reads it: the stick's eight directions each a contact on M0-M7; START,
 * SELECT, L, R, A, B, X, Y on C8-C15; volume up on D7 and down on D6; the stick's push on D11. */
static const Gp2xContact gp2x_f100_contacts[] = {
    { 'M', 0, BUTTON_STICK_UP },
    { 'M', 1, BUTTON_STICK_UP_LEFT },
    { 'M', 2, BUTTON_STICK_LEFT },
    { 'M', 3, BUTTON_STICK_DOWN_LEFT },
    { 'M', 4, BUTTON_STICK_DOWN },
    { 'M', 5, BUTTON_STICK_DOWN_RIGHT },
    { 'M', 6, BUTTON_STICK_RIGHT },
    { 'M', 7, BUTTON_STICK_UP_RIGHT },
    { 'C', 8, BUTTON_START },
    { 'C', 9, BUTTON_SELECT },
    { 'C', 10, BUTTON_L },
    { 'C', 11, BUTTON_R },
    { 'C', 12, BUTTON_A },
    { 'C', 13, BUTTON_B },
    { 'C', 14, BUTTON_X },
    { 'C', 15, BUTTON_Y },
    { 'D', 7, BUTTON_VOLUME_UP },
    { 'D', 6, BUTTON_VOLUME_DOWN },
    { 'D', 11, BUTTON_STICK_PUSH },
};

/* The maker's mp2520f-ac97.c reads its headphone jack on L11, low with headphones in. */
static const Gp2xLevel gp2x_f100_levels[] = {
    { 'L', 11, 1 },
};

/* The F200, as Open2x's mmsp2-key.c reads it (CONFIG_MACH_GP2XF200): the pad's four contacts on
 * M0, M4, M2, M6 (up, down, left, right), which its KeyTable turns into one direction bit; a
 * diagonal of the button word closes the two contacts it is made of. The buttons and the volume
 * as the F100's; the pad has no push. */
static const Gp2xContact gp2x_f200_contacts[] = {
    { 'M', 0, BUTTON_STICK_UP | BUTTON_STICK_UP_LEFT | BUTTON_STICK_UP_RIGHT },
    { 'M', 4, BUTTON_STICK_DOWN | BUTTON_STICK_DOWN_LEFT | BUTTON_STICK_DOWN_RIGHT },
    { 'M', 2, BUTTON_STICK_LEFT | BUTTON_STICK_UP_LEFT | BUTTON_STICK_DOWN_LEFT },
    { 'M', 6, BUTTON_STICK_RIGHT | BUTTON_STICK_UP_RIGHT | BUTTON_STICK_DOWN_RIGHT },
    { 'C', 8, BUTTON_START },
    { 'C', 9, BUTTON_SELECT },
    { 'C', 10, BUTTON_L },
    { 'C', 11, BUTTON_R },
    { 'C', 12, BUTTON_A },
    { 'C', 13, BUTTON_B },
    { 'C', 14, BUTTON_X },
    { 'C', 15, BUTTON_Y },
    { 'D', 7, BUTTON_VOLUME_UP },
    { 'D', 6, BUTTON_VOLUME_DOWN },
};

/* F5 is the USB cable's detect, which mmsp2-key.c gives raw as bit 19 (USB_CHECK): what the F200
 * reads there with no cable the sources do not say; high gives the idle word 0x00080000. I12 high
 * is the ODT panel (mmsp2fb.c), whose timings the driver then sets. */
static const Gp2xLevel gp2x_f200_levels[] = {
    { 'F', 5, 1 },
    { 'I', 12, 1 },
};

/* mmsp2fb.c makes H1 the LCD's power and H2 its backlight on the F100 and writes both high; the
 * maker's mmsp2-key.c drives both low for an ioctl argument 0. The F200's backlight is L11, which
 * Open2x's F200 kernel makes an output and never writes: its boot loader's level lights it, which
 * the sources do not give, so the board leaves the F200's screen lit. */
static const Gp2xModel gp2x_f100 = {
    .contacts = gp2x_f100_contacts,
    .contact_count = ARRAY_SIZE(gp2x_f100_contacts),
    .levels = gp2x_f100_levels,
    .level_count = ARRAY_SIZE(gp2x_f100_levels),
    .lcd_power = 1,
    .backlight = 2,
};

static const Gp2xModel gp2x_f200 = {
    .contacts = gp2x_f200_contacts,
    .contact_count = ARRAY_SIZE(gp2x_f200_contacts),
    .levels = gp2x_f200_levels,
    .level_count = ARRAY_SIZE(gp2x_f200_levels),
    .lcd_power = -1,
    .backlight = -1,
};

typedef struct Gp2xMachineState {
    MachineState parent;
    Mmsp2SocState *soc;
    DeviceState *buttons;
    MemoryRegion board_register;
    MemoryRegion nand;
    const Gp2xModel *model;
    qemu_irq *lcd_pins;
    qemu_irq backlight;
    bool lcd_power_on, backlight_on, lcd_said_off;
} Gp2xMachineState;

typedef struct Gp2xMachineClass {
    MachineClass parent;
    const Gp2xModel *model;
} Gp2xMachineClass;

#define TYPE_GP2X_MACHINE MACHINE_TYPE_NAME("gp2x-common")
OBJECT_DECLARE_TYPE(Gp2xMachineState, Gp2xMachineClass, GP2X_MACHINE)

static uint64_t gp2x_board_register_read(void *opaque, hwaddr offset, unsigned size)
{
    return extract32(GP2X_BOARD_EMULATED, offset * 8, size * 8);
}

static void gp2x_board_register_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    qemu_log_mask(LOG_GUEST_ERROR, "gp2x: the board register at 0x%08x is read-only\n", GP2X_BOARD_REGISTER);
}

static const MemoryRegionOps gp2x_board_register_ops = {
    .read = gp2x_board_register_read,
    .write = gp2x_board_register_write,
    .endianness = DEVICE_LITTLE_ENDIAN,
    .valid = { .min_access_size = 2, .max_access_size = 4 },
    .impl = { .min_access_size = 1, .max_access_size = 4 },
};

/* The handheld's NAND chip is not modelled: the maker's mp2520f.c probes for one here (command at
 * 0x10, address at 0x18, data at 0; mmsp2-regs.h), reads the ID 0, says "No NAND device found!!!"
 * and goes on. */
#define GP2X_NAND_BASE 0x9c000000
#define GP2X_NAND_SIZE 0x20

static uint64_t gp2x_nand_read(void *opaque, hwaddr offset, unsigned size)
{
    return 0;
}

static void gp2x_nand_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
}

static const MemoryRegionOps gp2x_nand_ops = {
    .read = gp2x_nand_read,
    .write = gp2x_nand_write,
    .endianness = DEVICE_LITTLE_ENDIAN,
};

/* The LCD's power (line 0) and backlight (line 1), from their GPIO pins. The screen is black while
 * the backlight is off; the log says when both are off, as the maker's ioctl leaves them, and when
 * both are on again. */
static void gp2x_lcd_pin(void *opaque, int n, int level)
{
    Gp2xMachineState *s = opaque;

    if (n == 0) {
        s->lcd_power_on = level;
    } else {
        s->backlight_on = level;
        qemu_set_irq(s->backlight, level);
    }
    if (!s->lcd_power_on && !s->backlight_on && !s->lcd_said_off) {
        info_report("gp2x: the LCD and its backlight are switched off (GPIO H%d, H%d low)", s->model->lcd_power,
                    s->model->backlight);
        s->lcd_said_off = true;
    } else if (s->lcd_power_on && s->backlight_on && s->lcd_said_off) {
        info_report("gp2x: the LCD and its backlight are switched on (GPIO H%d, H%d high)", s->model->lcd_power,
                    s->model->backlight);
        s->lcd_said_off = false;
    }
}

static void gp2x_wire_model(Gp2xMachineState *s, const Gp2xModel *model)
{
    DeviceState *soc = DEVICE(s->soc);
    size_t i;

    s->model = model;
    for (i = 0; i < model->contact_count; i++) {
        qdev_connect_gpio_out_named(s->buttons, GP2X_BUTTON_LINES, i,
                                    qdev_get_gpio_in_named(soc, MMSP2_GPIO_PIN_LINES,
                                                           MMSP2_GPIO_PIN(model->contacts[i].group,
                                                                          model->contacts[i].pin)));
    }
    for (i = 0; i < model->level_count; i++) {
        qemu_set_irq(qdev_get_gpio_in_named(soc, MMSP2_GPIO_PIN_LINES,
                                            MMSP2_GPIO_PIN(model->levels[i].group, model->levels[i].pin)),
                     model->levels[i].level);
    }
    if (model->backlight >= 0) {
        s->lcd_power_on = s->backlight_on = true;
        s->backlight = qdev_get_gpio_in_named(soc, MMSP2_LCD_BACKLIGHT, 0);
        s->lcd_pins = qemu_allocate_irqs(gp2x_lcd_pin, s, 2);
        qdev_connect_gpio_out_named(soc, MMSP2_GPIO_OUT_LINES, MMSP2_GPIO_PIN('H', model->lcd_power), s->lcd_pins[0]);
        qdev_connect_gpio_out_named(soc, MMSP2_GPIO_OUT_LINES, MMSP2_GPIO_PIN('H', model->backlight), s->lcd_pins[1]);
    }
}

/* The card in the SD slot (-drive if=sd; without one the slot is empty), and the slot's switches:
 * GPIO I14 low while a card is in, D2 high while it is write-protected (mmcsd_slot_mmsp2.c; the
 * maker's driver then takes it read-only). */
static void gp2x_insert_card(Gp2xMachineState *s)
{
    DriveInfo *drive = drive_get(IF_SD, 0, 0);
    DeviceState *card = qdev_new(TYPE_SD_CARD);

    qdev_prop_set_drive_err(card, "drive", drive ? blk_by_legacy_dinfo(drive) : NULL, &error_fatal);
    qdev_realize_and_unref(card, qdev_get_child_bus(DEVICE(s->soc), "sd-bus"), &error_fatal);
    qdev_connect_gpio_out_named(DEVICE(s->soc), MMSP2_SDI_CARD_INSERTED, 0,
                                qemu_irq_invert(qdev_get_gpio_in_named(DEVICE(s->soc), MMSP2_GPIO_PIN_LINES,
                                                                       MMSP2_GPIO_PIN('I', 14))));
    qdev_connect_gpio_out_named(DEVICE(s->soc), MMSP2_SDI_CARD_READONLY, 0,
                                qdev_get_gpio_in_named(DEVICE(s->soc), MMSP2_GPIO_PIN_LINES, MMSP2_GPIO_PIN('D', 2)));
}

static struct arm_boot_info gp2x_binfo;

static void gp2x_init(MachineState *machine)
{
    Gp2xMachineState *s = GP2X_MACHINE(machine);
    const Gp2xModel *model = GP2X_MACHINE_GET_CLASS(machine)->model;
    size_t i;

    if (machine->ram_size != GP2X_RAM_SIZE) {
        error_report("the GP2X has 64 MB of RAM: give -m 64");
        exit(EXIT_FAILURE);
    }
    memory_region_add_subregion(get_system_memory(), 0, machine->ram);

    s->soc = MMSP2_SOC(qdev_new(TYPE_MMSP2_SOC));
    object_property_add_child(OBJECT(machine), "soc", OBJECT(s->soc));
    qdev_prop_set_string(DEVICE(s->soc), "cpu-type", machine->cpu_type);
    s->soc->serial[0] = serial_hd(0);
    s->soc->serial[1] = serial_hd(2);
    sysbus_realize_and_unref(SYS_BUS_DEVICE(s->soc), &error_fatal);
    sysbus_mmio_map(SYS_BUS_DEVICE(s->soc), 0, MMSP2_IO_BASE);

    s->buttons = qdev_new(TYPE_GP2X_BUTTONS);
    object_property_add_child(OBJECT(machine), "buttons", OBJECT(s->buttons));
    qdev_prop_set_chr(s->buttons, "chardev", serial_hd(1));
    qdev_prop_set_uint32(s->buttons, "len-contacts", model->contact_count);
    for (i = 0; i < model->contact_count; i++) {
        char name[32];

        snprintf(name, sizeof name, "contacts[%zu]", i);
        qdev_prop_set_uint32(s->buttons, name, model->contacts[i].buttons);
    }
    sysbus_realize_and_unref(SYS_BUS_DEVICE(s->buttons), &error_fatal);
    gp2x_wire_model(s, model);
    gp2x_insert_card(s);

    memory_region_init_io(&s->nand, OBJECT(machine), &gp2x_nand_ops, s, "gp2x-nand", GP2X_NAND_SIZE);
    memory_region_add_subregion(get_system_memory(), GP2X_NAND_BASE, &s->nand);

    memory_region_init_io(&s->board_register, OBJECT(machine), &gp2x_board_register_ops, s,
                          "gp2x-board-register", 4);
    memory_region_add_subregion_overlap(get_system_memory(), GP2X_BOARD_REGISTER, &s->board_register, 1);

    /* The loader is told 32 MB, the kernel's own, so that the initrd lands where it keeps it. */
    gp2x_binfo.ram_size = GP2X_LINUX_RAM;
    gp2x_binfo.board_id = GP2X_BOARD_ID;
    gp2x_binfo.loader_start = 0;
    arm_load_kernel(s->soc->cpu, machine, &gp2x_binfo);
}

static void gp2x_machine_class_init(ObjectClass *oc, void *data)
{
    MachineClass *mc = MACHINE_CLASS(oc);

    mc->init = gp2x_init;
    mc->default_cpu_type = ARM_CPU_TYPE_NAME("arm920t");
    mc->default_ram_size = GP2X_RAM_SIZE;
    mc->default_ram_id = "gp2x.sdram";
}

static void gp2x_f100_class_init(ObjectClass *oc, void *data)
{
    MachineClass *mc = MACHINE_CLASS(oc);

    mc->desc = "GP2X F100 (MMSP2, ARM920T), its stick on GPIO M0-M7";
    mc->alias = "gp2x";
    GP2X_MACHINE_CLASS(oc)->model = &gp2x_f100;
}

static void gp2x_f200_class_init(ObjectClass *oc, void *data)
{
    MachineClass *mc = MACHINE_CLASS(oc);

    mc->desc = "GP2X F200 (MMSP2, ARM920T), its pad on GPIO M0, M4, M2, M6";
    GP2X_MACHINE_CLASS(oc)->model = &gp2x_f200;
}

static const TypeInfo gp2x_machine_types[] = {
    {
        .name = TYPE_GP2X_MACHINE,
        .parent = TYPE_MACHINE,
        .abstract = true,
        .instance_size = sizeof(Gp2xMachineState),
        .class_size = sizeof(Gp2xMachineClass),
        .class_init = gp2x_machine_class_init,
    }, {
        .name = MACHINE_TYPE_NAME("gp2x-f100"),
        .parent = TYPE_GP2X_MACHINE,
        .class_init = gp2x_f100_class_init,
    }, {
        .name = MACHINE_TYPE_NAME("gp2x-f200"),
        .parent = TYPE_GP2X_MACHINE,
        .class_init = gp2x_f200_class_init,
    },
};

DEFINE_TYPES(gp2x_machine_types)
