/*
 * MagicEyes' MMSP2 as Open2x's Linux 2.4.26 drives it: its ARM920T and the blocks of its I/O
 * space a driver touches, each a device of its own (mmsp2-*.c) in the SoC's container at its
 * offset, their interrupt lines into the interrupt controller. The rest of the I/O space is
 * mapped as unimplemented, so that `-d unimp` names any access the kernel makes that no device
 * here models; the blocks the headers name, by their names, and the NAND's ports.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qapi/error.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "hw/qdev-properties.h"
#include "hw/qdev-properties-system.h"
#include "hw/misc/unimp.h"
#include "hw/core/cpu.h"
#include "cpu.h"
#include "mmsp2.h"

/* Blocks of the I/O space no driver here needs, by the kernel's names (mmsp20.h, mmsp2-regs.h,
 * irq.c): mapped as unimplemented above the rest of the space, so the log names them. */
static const struct {
    const char *name;
    hwaddr offset, size;
} unmodelled[] = {
    { "mmsp2-pwm", 0x0b00, 0x0020 },
    { "mmsp2-usb-device", 0x1400, 0x00a0 },
    { "mmsp2-scaler", 0x1800, 0x0038 },
    { "mmsp2-fdc", 0x1838, 0x0014 },
    { "mmsp2-dualcpu", 0x3b00, 0x004a },
};

/* The NAND's data, command and address ports (NF_PIO_BASE, mmsp2-regs.h's NFDATA to NFADDR) on
 * the static bus: the maker's mp2520f.c probes them and, reading 0, finds no chip. */
#define MMSP2_NAND_BASE 0x9c000000
#define MMSP2_NAND_SIZE 0x20

static DeviceState *mmsp2_block(Mmsp2SocState *s, const char *name, const char *type)
{
    DeviceState *dev = qdev_new(type);

    object_property_add_child(OBJECT(s), name, OBJECT(dev));
    return dev;
}

/* A block in the container at its offset, its first region its registers, its interrupt line
 * (irq -1: none) into the interrupt controller. */
static bool mmsp2_map(Mmsp2SocState *s, DeviceState *dev, hwaddr offset, int irq, Error **errp)
{
    SysBusDevice *sbd = SYS_BUS_DEVICE(dev);

    if (!sysbus_realize_and_unref(sbd, errp)) {
        return false;
    }
    memory_region_add_subregion(&s->io, offset, sysbus_mmio_get_region(sbd, 0));
    if (irq >= 0) {
        sysbus_connect_irq(sbd, 0, qdev_get_gpio_in(s->intc, irq));
    }
    return true;
}

static void mmsp2_soc_realize(DeviceState *dev, Error **errp)
{
    Mmsp2SocState *s = MMSP2_SOC(dev);
    size_t i;

    s->cpu = ARM_CPU(object_new(s->cpu_type));
    object_property_add_child(OBJECT(s), "cpu", OBJECT(s->cpu));
    if (!qdev_realize_and_unref(DEVICE(s->cpu), NULL, errp)) {
        return;
    }

    s->intc = mmsp2_block(s, "intc", TYPE_MMSP2_INTC);
    if (!mmsp2_map(s, s->intc, MMSP2_INTC_OFFSET, -1, errp)) {
        return;
    }
    sysbus_connect_irq(SYS_BUS_DEVICE(s->intc), 0, qdev_get_gpio_in(DEVICE(s->cpu), ARM_CPU_IRQ));

    s->clock = mmsp2_block(s, "clock", TYPE_MMSP2_CLOCK);
    s->timer = mmsp2_block(s, "timer", TYPE_MMSP2_TIMER);
    s->rtc = mmsp2_block(s, "rtc", TYPE_MMSP2_RTC);
    s->ac97 = mmsp2_block(s, "ac97", TYPE_MMSP2_AC97);
    s->dma = mmsp2_block(s, "dma", TYPE_MMSP2_DMA);
    s->gpio = mmsp2_block(s, "gpio", TYPE_MMSP2_GPIO);
    s->uart = mmsp2_block(s, "uart", TYPE_MMSP2_UART);
    s->sdi = mmsp2_block(s, "sdi", TYPE_MMSP2_SDI);
    s->dpc = mmsp2_block(s, "dpc", TYPE_MMSP2_DPC);
    s->mlc = mmsp2_block(s, "mlc", TYPE_MMSP2_MLC);
    s->sdram = mmsp2_block(s, "sdram", TYPE_MMSP2_SDRAM);
    s->bankc = mmsp2_block(s, "bankc", TYPE_MMSP2_BANKC);
    s->isp = mmsp2_block(s, "isp", TYPE_MMSP2_ISP);
    s->adc = mmsp2_block(s, "adc", TYPE_MMSP2_ADC);
    s->iic = mmsp2_block(s, "iic", TYPE_MMSP2_IIC);

    for (i = 0; i < MMSP2_UART_PORTS; i++) {
        if (s->serial[i]) {
            char name[16];

            snprintf(name, sizeof name, "chardev%zu", i);
            qdev_prop_set_chr(s->uart, name, s->serial[i]);
        }
    }
    object_property_set_link(OBJECT(s->dma), "pcm-out", OBJECT(s->ac97), &error_abort);

    if (!mmsp2_map(s, s->clock, MMSP2_CLOCK_OFFSET, -1, errp) ||
        !mmsp2_map(s, s->timer, MMSP2_TIMER_OFFSET, MMSP2_IRQ_TIMER, errp) ||
        !mmsp2_map(s, s->rtc, MMSP2_RTC_OFFSET, -1, errp) ||
        !mmsp2_map(s, s->ac97, MMSP2_AC97_OFFSET, MMSP2_IRQ_AC97, errp) ||
        !mmsp2_map(s, s->dma, MMSP2_DMA_OFFSET, MMSP2_IRQ_DMA, errp) ||
        !mmsp2_map(s, s->gpio, MMSP2_GPIO_OFFSET, MMSP2_IRQ_GPIO, errp) ||
        !mmsp2_map(s, s->uart, MMSP2_UART_OFFSET, MMSP2_IRQ_UART, errp) ||
        !mmsp2_map(s, s->sdi, MMSP2_SDI_OFFSET, MMSP2_IRQ_SD, errp) ||
        !mmsp2_map(s, s->dpc, MMSP2_DPC_OFFSET, -1, errp) ||
        !mmsp2_map(s, s->mlc, MMSP2_MLC_OFFSET, -1, errp) ||
        !mmsp2_map(s, s->sdram, MMSP2_SDRAM_OFFSET, -1, errp) ||
        !mmsp2_map(s, s->bankc, MMSP2_BANKC_OFFSET, -1, errp) ||
        !mmsp2_map(s, s->isp, MMSP2_ISP_OFFSET, -1, errp) ||
        !mmsp2_map(s, s->adc, MMSP2_ADC_OFFSET, -1, errp) ||
        !mmsp2_map(s, s->iic, MMSP2_IIC_OFFSET, -1, errp)) {
        return;
    }
    qdev_connect_gpio_out_named(s->ac97, MMSP2_AC97_PCM_OUT_REQUEST, 0,
                                qdev_get_gpio_in_named(s->dma, MMSP2_DMA_REQUEST_LINES, MMSP2_DMA_AC97_LRPCM_OUT));
    /* The pins are the SoC's, for the board to drive and to be driven by, and so are the SD slot's
     * card and its switches' lines, for the board to wire to them; the LCD's backlight is the
     * board's. */
    qdev_pass_gpios(s->gpio, dev, MMSP2_GPIO_PIN_LINES);
    qdev_pass_gpios(s->gpio, dev, MMSP2_GPIO_OUT_LINES);
    qdev_pass_gpios(s->mlc, dev, MMSP2_LCD_BACKLIGHT);
    qdev_pass_gpios(s->sdi, dev, MMSP2_SDI_CARD_INSERTED);
    qdev_pass_gpios(s->sdi, dev, MMSP2_SDI_CARD_READONLY);
    object_property_add_alias(OBJECT(s), "sd-bus", OBJECT(s->sdi), "sd-bus");

    create_unimplemented_device("mmsp2-io", MMSP2_IO_BASE, MMSP2_IO_SIZE);
    for (i = 0; i < ARRAY_SIZE(unmodelled); i++) {
        create_unimplemented_device(unmodelled[i].name, MMSP2_IO_BASE + unmodelled[i].offset, unmodelled[i].size);
    }
    create_unimplemented_device("mmsp2-nand", MMSP2_NAND_BASE, MMSP2_NAND_SIZE);
}

static void mmsp2_soc_init(Object *obj)
{
    Mmsp2SocState *s = MMSP2_SOC(obj);

    memory_region_init(&s->io, obj, "mmsp2-io-blocks", MMSP2_IO_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->io);
}

static Property mmsp2_soc_properties[] = {
    DEFINE_PROP_STRING("cpu-type", Mmsp2SocState, cpu_type),
    DEFINE_PROP_END_OF_LIST(),
};

static void mmsp2_soc_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MagicEyes MMSP2";
    dc->realize = mmsp2_soc_realize;
    /* It makes its core, which only a machine may. */
    dc->user_creatable = false;
    device_class_set_props(dc, mmsp2_soc_properties);
}

static const TypeInfo mmsp2_soc_type = {
    .name = TYPE_MMSP2_SOC,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2SocState),
    .instance_init = mmsp2_soc_init,
    .class_init = mmsp2_soc_class_init,
};

static void mmsp2_soc_register(void)
{
    type_register_static(&mmsp2_soc_type);
}

type_init(mmsp2_soc_register)
