/*
 * MMSP2 DMA at 0xC0000000: 16 channels as arch/arm/mach-mmsp2/dma.c drives them, the one transfer
 * a driver here makes being the sound driver's to the AC97 (drivers/sound/mp2520f-audio.c).
 *
 * A channel whose target request map (DCHTRM) names the AC97's PCM out, at the AC97's address,
 * moves COM2 + 1 bytes from memory to the AC97 (QEMU's stream interface, "pcm-out") when its run
 * bit is set, and ends when the AC97 raises that request again, its FIFO wanting more: COM2 counts
 * down to 0, the run bit clears and the end is pending (CONS), which interrupts while enabled.
 * The request lines are inputs, one for each of the kernel's device numbers (arch-mmsp2/dma.h).
 * A transfer no device here takes ends at once, logged as unimplemented.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/log.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "hw/qdev-properties.h"
#include "hw/stream.h"
#include "migration/vmstate.h"
#include "exec/address-spaces.h"
#include "sysemu/dma.h"
#include "mmsp2.h"

/* Offsets from 0xC0000000 (mmsp2-regs.h, dma.h's dma_regs_t and dma_iomap_t). */
enum {
    DMAINT = 0x000,
    DCHSTRM = 0x100, /* DCHSRM and DCHTRM, 4 bytes a channel */
    DMA_CHANNELS = 0x200, /* the channels' registers, 0x10 bytes a channel */
};

/* A channel's registers, from its base. */
enum {
    DMACOM0 = 0x0,
    DMACOM1 = 0x2,
    DMACOM2 = 0x4,
    DMACONS = 0x6,
    SRCLADDR = 0x8,
    SRCHADDR = 0xa,
    TRGLADDR = 0xc,
    TRGHADDR = 0xe,
    CHANNEL_SIZE = 0x10,
};

#define DMARUN (1 << 10)
#define ENDINTR (1 << 1)
#define DMA_IRQ_EN (1 << 5) /* irq.c's mask and unmask */
#define REQUEST_DEVICE 0x3f /* DCHTRM: the device number, and bit 6 to use it */
#define CHANNELS 16
/* dma.h: the AC97's I/O address, ADDR_DEV_AC97 */
#define ADDR_DEV_AC97 0xc0000e00

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2DmaState, MMSP2_DMA)

typedef struct Mmsp2DmaChannel {
    uint16_t reg[CHANNEL_SIZE / 2];
    uint16_t srm, trm;
    bool running; /* its data handed to the target, which has not asked for more since */
} Mmsp2DmaChannel;

struct Mmsp2DmaState {
    SysBusDevice parent_obj;
    MemoryRegion iomem;
    qemu_irq irq;
    StreamSink *pcm_out;

    Mmsp2DmaChannel ch[CHANNELS];
    uint64_t request; /* the request lines' levels */
};

static void mmsp2_dma_update_irq(Mmsp2DmaState *s)
{
    int i;

    for (i = 0; i < CHANNELS; i++) {
        if ((s->ch[i].reg[DMACONS >> 1] & (DMA_IRQ_EN | ENDINTR)) == (DMA_IRQ_EN | ENDINTR)) {
            qemu_set_irq(s->irq, 1);
            return;
        }
    }
    qemu_set_irq(s->irq, 0);
}

static void mmsp2_dma_end(Mmsp2DmaState *s, Mmsp2DmaChannel *c)
{
    c->running = false;
    c->reg[DMACOM2 >> 1] = 0;
    c->reg[DMACONS >> 1] = (c->reg[DMACONS >> 1] & ~DMARUN) | ENDINTR;
    mmsp2_dma_update_irq(s);
}

static void mmsp2_dma_start(Mmsp2DmaState *s, Mmsp2DmaChannel *c)
{
    uint32_t bytes = (uint32_t)c->reg[DMACOM2 >> 1] + 1;
    hwaddr source = c->reg[SRCLADDR >> 1] | (hwaddr)c->reg[SRCHADDR >> 1] << 16;
    uint32_t target = c->reg[TRGLADDR >> 1] | (uint32_t)c->reg[TRGHADDR >> 1] << 16;
    uint8_t *data;

    if (target != ADDR_DEV_AC97 || (c->trm & REQUEST_DEVICE) != MMSP2_DMA_AC97_LRPCM_OUT || !s->pcm_out) {
        qemu_log_mask(LOG_UNIMP, "mmsp2-dma: a transfer to 0x%08x for device %d, which no device takes\n",
                      target, c->trm & REQUEST_DEVICE);
        mmsp2_dma_end(s, c);
        return;
    }
    data = g_malloc(bytes);
    dma_memory_read(&address_space_memory, source, data, bytes, MEMTXATTRS_UNSPECIFIED);
    c->running = true;
    stream_push(s->pcm_out, data, bytes, true);
    g_free(data);
}

/* A request rising asks for more: the transfer it was waiting for has been taken. */
static void mmsp2_dma_set_request(void *opaque, int n, int level)
{
    Mmsp2DmaState *s = opaque;
    bool rose = level && !(s->request & (1ull << n));
    int i;

    s->request = deposit64(s->request, n, 1, level != 0);
    for (i = 0; rose && i < CHANNELS; i++) {
        if (s->ch[i].running && (s->ch[i].trm & REQUEST_DEVICE) == n) {
            mmsp2_dma_end(s, &s->ch[i]);
        }
    }
}

static uint64_t mmsp2_dma_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2DmaState *s = opaque;
    uint16_t pending = 0;
    int i;

    if (offset == DMAINT) { /* the channels whose end is pending (irq.c's DMA demux) */
        for (i = 0; i < CHANNELS; i++) {
            pending |= (s->ch[i].reg[DMACONS >> 1] & ENDINTR) ? 1 << i : 0;
        }
        return pending;
    }
    if (offset >= DCHSTRM && offset < DCHSTRM + 4 * CHANNELS) {
        Mmsp2DmaChannel *c = &s->ch[(offset - DCHSTRM) >> 2];
        return (offset & 2) ? c->trm : c->srm;
    }
    if (offset >= DMA_CHANNELS) {
        return s->ch[(offset - DMA_CHANNELS) / CHANNEL_SIZE].reg[(offset % CHANNEL_SIZE) >> 1];
    }
    qemu_log_mask(LOG_UNIMP, "mmsp2-dma: unimplemented register read (offset 0x%03" HWADDR_PRIx ")\n", offset);
    return 0;
}

static void mmsp2_dma_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2DmaState *s = opaque;
    Mmsp2DmaChannel *c;
    uint16_t old;

    if (offset >= DCHSTRM && offset < DCHSTRM + 4 * CHANNELS) {
        c = &s->ch[(offset - DCHSTRM) >> 2];
        *((offset & 2) ? &c->trm : &c->srm) = value;
        return;
    }
    if (offset < DMA_CHANNELS) {
        qemu_log_mask(LOG_UNIMP, "mmsp2-dma: unimplemented register write (offset 0x%03" HWADDR_PRIx
                      ", value 0x%04" PRIx64 ")\n", offset, value);
        return;
    }
    c = &s->ch[(offset - DMA_CHANNELS) / CHANNEL_SIZE];
    old = c->reg[DMACONS >> 1];
    c->reg[(offset % CHANNEL_SIZE) >> 1] = value;
    if (offset % CHANNEL_SIZE == DMACONS) {
        if ((value & DMARUN) && !(old & DMARUN)) {
            mmsp2_dma_start(s, c);
        } else if (!(value & DMARUN)) {
            c->running = false; /* stopped: its end is not pending */
        }
    }
    mmsp2_dma_update_irq(s);
}

static const MemoryRegionOps mmsp2_dma_ops = {
    .read = mmsp2_dma_read,
    .write = mmsp2_dma_write,
    MMSP2_REGISTER_ACCESS,
};

static void mmsp2_dma_reset(DeviceState *dev)
{
    Mmsp2DmaState *s = MMSP2_DMA(dev);

    memset(s->ch, 0, sizeof s->ch);
    mmsp2_dma_update_irq(s);
}

static void mmsp2_dma_init(Object *obj)
{
    Mmsp2DmaState *s = MMSP2_DMA(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_dma_ops, s, TYPE_MMSP2_DMA, MMSP2_DMA_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
    sysbus_init_irq(SYS_BUS_DEVICE(obj), &s->irq);
    qdev_init_gpio_in_named(DEVICE(obj), mmsp2_dma_set_request, MMSP2_DMA_REQUEST_LINES, MMSP2_DMA_REQUESTS);
}

static Property mmsp2_dma_properties[] = {
    DEFINE_PROP_LINK("pcm-out", Mmsp2DmaState, pcm_out, TYPE_STREAM_SINK, StreamSink *),
    DEFINE_PROP_END_OF_LIST(),
};

static const VMStateDescription mmsp2_dma_channel_vmstate = {
    .name = TYPE_MMSP2_DMA "-channel",
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16_ARRAY(reg, Mmsp2DmaChannel, CHANNEL_SIZE / 2),
        VMSTATE_UINT16(srm, Mmsp2DmaChannel),
        VMSTATE_UINT16(trm, Mmsp2DmaChannel),
        VMSTATE_BOOL(running, Mmsp2DmaChannel),
        VMSTATE_END_OF_LIST()
    }
};

static const VMStateDescription mmsp2_dma_vmstate = {
    .name = TYPE_MMSP2_DMA,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_STRUCT_ARRAY(ch, Mmsp2DmaState, CHANNELS, 1, mmsp2_dma_channel_vmstate, Mmsp2DmaChannel),
        VMSTATE_UINT64(request, Mmsp2DmaState),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_dma_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "MMSP2 DMA";
    dc->reset = mmsp2_dma_reset;
    dc->vmsd = &mmsp2_dma_vmstate;
    device_class_set_props(dc, mmsp2_dma_properties);
}

static const TypeInfo mmsp2_dma_type = {
    .name = TYPE_MMSP2_DMA,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2DmaState),
    .instance_init = mmsp2_dma_init,
    .class_init = mmsp2_dma_class_init,
};

static void mmsp2_dma_register(void)
{
    type_register_static(&mmsp2_dma_type);
}

type_init(mmsp2_dma_register)
