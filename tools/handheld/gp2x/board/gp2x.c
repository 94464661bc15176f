/*
 * The GP2X F100: MagicEyes' MMSP2 (an ARM920T and its peripherals) as Open2x's Linux 2.4.26
 * drives it. Written for charge's tests from that kernel's own drivers, not from a datasheet:
 * each behaviour names the driver that needs it, and whatever no driver asks for is left out.
 *
 * Several files, as QEMU writes its boards, a device or a family of them a file, so that each
 * reads alone and a device yet to come (the SD controller, say) is a file of its own and a few
 * lines in the SoC: mmsp2-soc.c builds the SoC from mmsp2-intc.c, -timer.c, -rtc.c, -clock.c,
 * -memctl.c, -dma.c, -ac97.c, -gpio.c, -uart.c, -display.c and -kept.c (their shared names in
 * mmsp2.h), and this file the machine around it: its RAM, its buttons (gp2x-buttons.c) wired to
 * the SoC's pins, a board register of its own, the kernel's boot.
 *
 * Serial ports: the first is UART0 (the kernel's console), the second takes 32-bit button words
 * for the buttons (src/button_word.h's layout), the third is UART1. QEMU's keyboard presses the
 * buttons too (gp2x-buttons.c). What the AC97's DMA plays goes to QEMU's audio (-audiodev).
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

/* The NAND flash's data, command and address ports (include/asm-arm/arch-mmsp2/mmsp2-regs.h), which
 * the maker's kernel probes (drivers/mtd/nand/mp2520f.c). The root comes in a RAM disk: no chip is
 * fitted, and its ID reads 0, which the driver finds in no table ("No NAND device found"). */
#define GP2X_NAND_PORTS 0x9c000000
#define GP2X_NAND_PORTS_SIZE 0x20

/* Which GPIO pin each button pulls low, the kernel's mmsp2-key.c for the F100: the stick on M0-M7,
 * START, SELECT, L, R, A, B, X, Y on C8-C15, volume up on D7 and down on D6, the stick's push on
 * D11. Another model is another table (the F200's pad is on M0, M4, M2 and M6). */
typedef struct Gp2xPin {
    uint32_t button;
    char group;
    int pin;
} Gp2xPin;

static const Gp2xPin gp2x_f100_pins[] = {
    { BUTTON_STICK_UP, 'M', 0 },
    { BUTTON_STICK_UP_LEFT, 'M', 1 },
    { BUTTON_STICK_LEFT, 'M', 2 },
    { BUTTON_STICK_DOWN_LEFT, 'M', 3 },
    { BUTTON_STICK_DOWN, 'M', 4 },
    { BUTTON_STICK_DOWN_RIGHT, 'M', 5 },
    { BUTTON_STICK_RIGHT, 'M', 6 },
    { BUTTON_STICK_UP_RIGHT, 'M', 7 },
    { BUTTON_START, 'C', 8 },
    { BUTTON_SELECT, 'C', 9 },
    { BUTTON_L, 'C', 10 },
    { BUTTON_R, 'C', 11 },
    { BUTTON_A, 'C', 12 },
    { BUTTON_B, 'C', 13 },
    { BUTTON_X, 'C', 14 },
    { BUTTON_Y, 'C', 15 },
    { BUTTON_VOLUME_UP, 'D', 7 },
    { BUTTON_VOLUME_DOWN, 'D', 6 },
    { BUTTON_STICK_PUSH, 'D', 11 },
};

typedef struct Gp2xMachineState {
    MachineState parent;
    Mmsp2SocState *soc;
    DeviceState *buttons;
    MemoryRegion board_register;
    MemoryRegion nand_ports;
} Gp2xMachineState;

#define TYPE_GP2X_MACHINE MACHINE_TYPE_NAME("gp2x")
DECLARE_INSTANCE_CHECKER(Gp2xMachineState, GP2X_MACHINE, TYPE_GP2X_MACHINE)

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
    .valid = { .min_access_size = 1, .max_access_size = 4 },
};

static void gp2x_wire_buttons(Gp2xMachineState *s, const Gp2xPin *pins, size_t count)
{
    size_t i;

    for (i = 0; i < count; i++) {
        qdev_connect_gpio_out_named(s->buttons, GP2X_BUTTON_LINES, ctz32(pins[i].button),
                                    qdev_get_gpio_in_named(DEVICE(s->soc), MMSP2_GPIO_PIN_LINES,
                                                           MMSP2_GPIO_PIN(pins[i].group, pins[i].pin)));
    }
}

static struct arm_boot_info gp2x_binfo;

static void gp2x_init(MachineState *machine)
{
    Gp2xMachineState *s = GP2X_MACHINE(machine);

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
    sysbus_realize_and_unref(SYS_BUS_DEVICE(s->buttons), &error_fatal);
    gp2x_wire_buttons(s, gp2x_f100_pins, ARRAY_SIZE(gp2x_f100_pins));

    memory_region_init_io(&s->board_register, OBJECT(machine), &gp2x_board_register_ops, s,
                          "gp2x-board-register", 4);
    memory_region_add_subregion_overlap(get_system_memory(), GP2X_BOARD_REGISTER, &s->board_register, 1);
    memory_region_init_io(&s->nand_ports, OBJECT(machine), &gp2x_nand_ops, s, "gp2x-nand-ports",
                          GP2X_NAND_PORTS_SIZE);
    memory_region_add_subregion(get_system_memory(), GP2X_NAND_PORTS, &s->nand_ports);

    /* The loader is told 32 MB, the kernel's own, so that the initrd lands where it keeps it. */
    gp2x_binfo.ram_size = GP2X_LINUX_RAM;
    gp2x_binfo.board_id = GP2X_BOARD_ID;
    gp2x_binfo.loader_start = 0;
    arm_load_kernel(s->soc->cpu, machine, &gp2x_binfo);
}

static void gp2x_machine_class_init(ObjectClass *oc, void *data)
{
    MachineClass *mc = MACHINE_CLASS(oc);

    mc->desc = "GP2X F100 (MMSP2, ARM920T) as Open2x's Linux 2.4.26 drives it";
    mc->init = gp2x_init;
    mc->default_cpu_type = ARM_CPU_TYPE_NAME("arm920t");
    mc->default_ram_size = GP2X_RAM_SIZE;
    mc->default_ram_id = "gp2x.sdram";
}

static const TypeInfo gp2x_machine_type = {
    .name = TYPE_GP2X_MACHINE,
    .parent = TYPE_MACHINE,
    .instance_size = sizeof(Gp2xMachineState),
    .class_init = gp2x_machine_class_init,
};

static void gp2x_machine_register(void)
{
    type_register_static(&gp2x_machine_type);
}

type_init(gp2x_machine_register)
