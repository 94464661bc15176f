/*
 * MMSP2 UARTs 0 to 3 at 0xC0001200, as drivers/serial/mmsp2.c drives them: one device for the
 * four ports, since they share their interrupt status (UINTSTAT) and its one line; each port's
 * chardev is its property ("chardev0" to "chardev3"). A character goes out as it is written, so
 * the transmitter is always empty; what comes in waits in a 16-byte FIFO.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/log.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "hw/qdev-properties.h"
#include "hw/qdev-properties-system.h"
#include "chardev/char-fe.h"
#include "migration/vmstate.h"
#include "mmsp2.h"

/* A port's registers, offsets from its base 0xC0001200 + 0x20 * port (mmsp2-regs.h). */
enum {
    ULCON = 0x00,
    UCON = 0x02,
    UFCON = 0x04,
    UMCON = 0x06,
    UTRSTAT = 0x08,
    UERRSTAT = 0x0a,
    UFIFOSTAT = 0x0c,
    UMODEMSTAT = 0x0e,
    UTHB = 0x10,
    URHB = 0x12,
    UBRD = 0x14,
    UTIMEOUTREG = 0x16,
    PORT_SIZE = 0x20,
};

/* The block's own, after the four ports. */
enum {
    UINTSTAT = 0x80,
    UPORTCON = 0x82,
};

/* irq.c masks and unmasks a port's interrupts in UCON at 0xC0001202 + 0x20 * (irq >> 2), irq being
 * the sub-interrupt's number, whose base 0x30 counts in: port N's masks land 0x180 past its own
 * UCON (the modem's past its UMCON), where nothing decodes them. They keep what is written there,
 * for irq.c's read-modify-writes; the ports' interrupts follow their own UCON, as serial/mmsp2.c
 * sets it. */
#define IRQ_C_MASKS 0x180

#define UCON_RX_INT 1 /* UCON's receive mode, bits 1-0, and transmit mode, bits 3-2 */
#define UCON_TX_INT 1
#define UFCON_RX_CLR (1 << 1)
#define UFCON_TX_CLR (1 << 2)
#define UTRSTAT_RX_RDY (1 << 0)
#define UTRSTAT_TX_EMP (1 << 1)
#define UTRSTAT_TR_EMP (1 << 2)
#define FIFO 16

/* A port's events in UINTSTAT, 4 bits a port (irqs.h's IRQ_TXD0, IRQ_RXD0, ...). */
enum { EVENT_TX, EVENT_RX };

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2UartState, MMSP2_UART)

typedef struct Mmsp2UartPort {
    Mmsp2UartState *uart;
    int index;
    CharBackend chr;
    uint16_t reg[PORT_SIZE / 2]; /* as written */
    uint8_t rx[FIFO];
    int32_t rx_head, rx_count;
} Mmsp2UartPort;

struct Mmsp2UartState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;
    qemu_irq irq;

    Mmsp2UartPort port[MMSP2_UART_PORTS];
    uint16_t uintstat, uportcon;
    uint16_t irq_c_mask[MMSP2_UART_PORTS * PORT_SIZE / 2];
};

static void mmsp2_uart_update_irq(Mmsp2UartState *s)
{
    qemu_set_irq(s->irq, s->uintstat != 0);
}

/* The driver masks a port's interrupts by setting a mode to 0 and unmasks by setting it to 1. */
static int tx_mode(Mmsp2UartPort *p)
{
    return (p->reg[UCON >> 1] >> 2) & 3;
}

static int rx_mode(Mmsp2UartPort *p)
{
    return p->reg[UCON >> 1] & 3;
}

static void pend(Mmsp2UartPort *p, int event)
{
    p->uart->uintstat |= 1 << (4 * p->index + event);
}

/* The transmit interrupt is an event at each write and each unmasking, not a level, or the core
 * would do nothing else once the console is open. */
static void ucon_written(Mmsp2UartPort *p, uint16_t old)
{
    if (tx_mode(p) == UCON_TX_INT && ((old >> 2) & 3) != UCON_TX_INT) {
        pend(p, EVENT_TX);
    }
    if (rx_mode(p) == UCON_RX_INT && p->rx_count) {
        pend(p, EVENT_RX);
    }
}

static uint16_t read_char(Mmsp2UartPort *p)
{
    uint8_t ch = 0;

    if (p->rx_count) {
        ch = p->rx[p->rx_head];
        p->rx_head = (p->rx_head + 1) % FIFO;
        p->rx_count--;
        qemu_chr_fe_accept_input(&p->chr);
    }
    if (p->rx_count && rx_mode(p) == UCON_RX_INT) {
        pend(p, EVENT_RX);
    }
    return ch;
}

static uint64_t mmsp2_uart_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2UartState *s = opaque;
    Mmsp2UartPort *p;
    uint16_t value;

    if (offset == UINTSTAT) {
        return s->uintstat;
    }
    if (offset == UPORTCON) {
        return s->uportcon;
    }
    if (offset >= IRQ_C_MASKS) {
        return s->irq_c_mask[(offset - IRQ_C_MASKS) >> 1];
    }
    if (offset > UPORTCON) {
        qemu_log_mask(LOG_UNIMP, "mmsp2-uart: unimplemented register read (offset 0x%03" HWADDR_PRIx ")\n",
                      offset);
        return 0;
    }
    p = &s->port[offset / PORT_SIZE];
    switch (offset % PORT_SIZE) {
    case UTRSTAT:
        return (p->rx_count ? UTRSTAT_RX_RDY : 0) | UTRSTAT_TX_EMP | UTRSTAT_TR_EMP;
    case UERRSTAT:
        return 0;
    case UFIFOSTAT:
        return p->rx_count;
    case UMODEMSTAT:
        return 0x11; /* clear to send */
    case URHB:
        value = read_char(p);
        mmsp2_uart_update_irq(s);
        return value;
    default:
        return p->reg[(offset % PORT_SIZE) >> 1];
    }
}

static void mmsp2_uart_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2UartState *s = opaque;
    Mmsp2UartPort *p;
    uint16_t *reg, old;
    uint8_t ch;

    if (offset == UINTSTAT) {
        s->uintstat &= ~value; /* a 1 clears a port's event */
        mmsp2_uart_update_irq(s);
        return;
    }
    if (offset == UPORTCON) {
        s->uportcon = value;
        return;
    }
    if (offset >= IRQ_C_MASKS) {
        s->irq_c_mask[(offset - IRQ_C_MASKS) >> 1] = value;
        return;
    }
    if (offset > UPORTCON) {
        qemu_log_mask(LOG_UNIMP, "mmsp2-uart: unimplemented register write (offset 0x%03" HWADDR_PRIx
                      ", value 0x%04" PRIx64 ")\n", offset, value);
        return;
    }
    p = &s->port[offset / PORT_SIZE];
    reg = &p->reg[(offset % PORT_SIZE) >> 1];
    old = *reg;
    switch (offset % PORT_SIZE) {
    case UCON:
        *reg = value;
        ucon_written(p, old);
        break;
    case UFCON: /* the FIFO resets clear themselves */
        *reg = value & ~(UFCON_RX_CLR | UFCON_TX_CLR);
        if (value & UFCON_RX_CLR) {
            p->rx_count = 0;
        }
        break;
    case UTHB:
        ch = value;
        qemu_chr_fe_write_all(&p->chr, &ch, 1);
        if (tx_mode(p) == UCON_TX_INT) {
            pend(p, EVENT_TX);
        }
        break;
    default:
        *reg = value;
        break;
    }
    mmsp2_uart_update_irq(s);
}

static const MemoryRegionOps mmsp2_uart_ops = {
    .read = mmsp2_uart_read,
    .write = mmsp2_uart_write,
    MMSP2_REGISTER_ACCESS,
};

static int mmsp2_uart_can_receive(void *opaque)
{
    Mmsp2UartPort *p = opaque;

    return FIFO - p->rx_count;
}

static void mmsp2_uart_receive(void *opaque, const uint8_t *buf, int size)
{
    Mmsp2UartPort *p = opaque;
    int i;

    for (i = 0; i < size && p->rx_count < FIFO; i++) {
        p->rx[(p->rx_head + p->rx_count) % FIFO] = buf[i];
        p->rx_count++;
    }
    if (rx_mode(p) == UCON_RX_INT) {
        pend(p, EVENT_RX);
    }
    mmsp2_uart_update_irq(p->uart);
}

static void mmsp2_uart_reset(DeviceState *dev)
{
    Mmsp2UartState *s = MMSP2_UART(dev);
    int i;

    for (i = 0; i < MMSP2_UART_PORTS; i++) {
        memset(s->port[i].reg, 0, sizeof s->port[i].reg);
        s->port[i].rx_head = s->port[i].rx_count = 0;
    }
    s->uintstat = s->uportcon = 0;
    memset(s->irq_c_mask, 0, sizeof s->irq_c_mask);
    mmsp2_uart_update_irq(s);
}

static void mmsp2_uart_realize(DeviceState *dev, Error **errp)
{
    Mmsp2UartState *s = MMSP2_UART(dev);
    int i;

    for (i = 0; i < MMSP2_UART_PORTS; i++) {
        qemu_chr_fe_set_handlers(&s->port[i].chr, mmsp2_uart_can_receive, mmsp2_uart_receive, NULL, NULL,
                                 &s->port[i], NULL, true);
    }
}

static void mmsp2_uart_init(Object *obj)
{
    Mmsp2UartState *s = MMSP2_UART(obj);
    int i;

    memory_region_init_io(&s->iomem, obj, &mmsp2_uart_ops, s, TYPE_MMSP2_UART, MMSP2_UART_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
    sysbus_init_irq(SYS_BUS_DEVICE(obj), &s->irq);
    for (i = 0; i < MMSP2_UART_PORTS; i++) {
        s->port[i].uart = s;
        s->port[i].index = i;
    }
}

static Property mmsp2_uart_properties[] = {
    DEFINE_PROP_CHR("chardev0", Mmsp2UartState, port[0].chr),
    DEFINE_PROP_CHR("chardev1", Mmsp2UartState, port[1].chr),
    DEFINE_PROP_CHR("chardev2", Mmsp2UartState, port[2].chr),
    DEFINE_PROP_CHR("chardev3", Mmsp2UartState, port[3].chr),
    DEFINE_PROP_END_OF_LIST(),
};

static const VMStateDescription mmsp2_uart_port_vmstate = {
    .name = TYPE_MMSP2_UART "-port",
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16_ARRAY(reg, Mmsp2UartPort, PORT_SIZE / 2),
        VMSTATE_UINT8_ARRAY(rx, Mmsp2UartPort, FIFO),
        VMSTATE_INT32(rx_head, Mmsp2UartPort),
        VMSTATE_INT32(rx_count, Mmsp2UartPort),
        VMSTATE_END_OF_LIST()
    }
};

static const VMStateDescription mmsp2_uart_vmstate = {
    .name = TYPE_MMSP2_UART,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_STRUCT_ARRAY(port, Mmsp2UartState, MMSP2_UART_PORTS, 1, mmsp2_uart_port_vmstate,
                             Mmsp2UartPort),
        VMSTATE_UINT16(uintstat, Mmsp2UartState),
        VMSTATE_UINT16(uportcon, Mmsp2UartState),
        VMSTATE_UINT16_ARRAY(irq_c_mask, Mmsp2UartState, MMSP2_UART_PORTS * PORT_SIZE / 2),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_uart_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 UARTs";
    dc->realize = mmsp2_uart_realize;
    dc->reset = mmsp2_uart_reset;
    dc->vmsd = &mmsp2_uart_vmstate;
    device_class_set_props(dc, mmsp2_uart_properties);
}

static const TypeInfo mmsp2_uart_type = {
    .name = TYPE_MMSP2_UART,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2UartState),
    .instance_init = mmsp2_uart_init,
    .class_init = mmsp2_uart_class_init,
};

static void mmsp2_uart_register(void)
{
    type_register_static(&mmsp2_uart_type);
}

type_init(mmsp2_uart_register)
