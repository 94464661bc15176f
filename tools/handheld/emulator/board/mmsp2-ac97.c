/*
 * MMSP2 AC97 controller at 0xC0000E00 and its codec, a WM9711, as drivers/sound/mp2520f-ac97.c
 * and ac97_codec.c drive them: the link is ready once it is on, each codec access completes at
 * once with its interrupt, and the codec's registers answer as a WM9711's would.
 *
 * Its PCM out takes what the DMA hands it (QEMU's stream interface) and plays it through QEMU's
 * audio (-audiodev) as 16-bit stereo at the rate the driver set in the codec's front DAC. It asks
 * for more (its PCM out request, a line to the DMA) once it has played what it was given, fragment
 * after fragment as the handheld plays them: mp2520f-audio.c restarts the DMA from the end's
 * interrupt, which the emulated core reaches later than a 200 MHz one would; a fragment that comes
 * within a fragment's time plays straight after the last, as the codec's FIFO bridges the
 * handheld's restart, and that delay is neither heard nor allowed to slow the stream. Nothing
 * waiting gives QEMU nothing, not silence: the recording is what the DMA delivered.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/units.h"
#include "qemu/timer.h"
#include "qemu/log.h"
#include "qemu/error-report.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "hw/stream.h"
#include "migration/vmstate.h"
#include "audio/audio.h"
#include "mmsp2.h"

/* Offsets from 0xC0000E00 (mmsp2-regs.h). */
enum {
    AC_CTL = 0x00,
    AC_CONFIG = 0x02,
    AC_STA_EN = 0x04,
    AC_GSR = 0x06,
    AC_ST_MCH = 0x08,
    AC_ADDR = 0x0c,
    AC_DATA = 0x0e,
    AC_CAR = 0x10,
    AC_REG_BASE = 0x100, /* the codec's registers, 0xC0000F00 */
    CODEC_REGISTERS = 64,
};

#define AC_CTL_NORM_OP (1 << 2)
#define AC_CTL_ACLINK_OFF (1 << 0)
#define AC_GSR_READY (1 << 7)
#define AC_GSR_WD (1 << 6)
#define AC_GSR_RD (1 << 5)

/* The codec's registers the model answers for (ac97_codec.c's names). */
enum {
    AC97_RESET = 0x00,
    AC97_MASTER_VOL_STEREO = 0x02,
    AC97_PCMOUT_VOL = 0x18,
    AC97_POWER_CONTROL = 0x26,
    AC97_EXTENDED_STATUS = 0x28,
    AC97_PCM_FRONT_DAC_RATE = 0x2c,
    AC97_PCM_LR_ADC_RATE = 0x32,
    AC97_VENDOR_ID1 = 0x7c,
    AC97_VENDOR_ID2 = 0x7e,
};

#define PCM_RING (256 * KiB)

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2Ac97State, MMSP2_AC97)

struct Mmsp2Ac97State {
    SysBusDevice parent_obj;
    MemoryRegion iomem;
    qemu_irq irq;
    qemu_irq pcm_out_request;
    QEMUTimer *played; /* when the codec has played what it was last handed */

    uint16_t ctl, config, sta_en, gsr, st_mch, addr, data;
    uint16_t codec[CODEC_REGISTERS];

    QEMUSoundCard card;
    SWVoiceOut *voice;
    uint32_t voice_rate;
    uint8_t pcm[PCM_RING]; /* what the DMA has handed the codec and it has not yet played */
    uint32_t pcm_head, pcm_count;
    int64_t pcm_until;
};

static void mmsp2_ac97_update_irq(Mmsp2Ac97State *s)
{
    qemu_set_irq(s->irq, (s->gsr & s->sta_en & (AC_GSR_READY | AC_GSR_WD | AC_GSR_RD)) != 0);
}

/* The front DAC's rate as the driver set it, 48 kHz after a reset. */
static uint32_t codec_rate(Mmsp2Ac97State *s)
{
    uint32_t rate = s->codec[AC97_PCM_FRONT_DAC_RATE >> 1];
    return rate ? rate : 48000;
}

/* The rates of AC97 2.2's variable rate audio (the WM9711's own list is not in the kernel's
 * sources): a rate written that the codec has not reads back as the nearest it has, as AC97
 * codecs answer and ac97_set_dac_rate in ac97_codec.c checks. */
static uint16_t codec_nearest_rate(uint16_t asked)
{
    static const uint16_t rates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    uint16_t nearest = rates[0];
    size_t i;

    for (i = 1; i < ARRAY_SIZE(rates); i++) {
        if (abs(rates[i] - asked) < abs(nearest - asked)) {
            nearest = rates[i];
        }
    }
    return nearest;
}

/* A reset reads the codec's capabilities; the power register always reports the DAC, ADC,
 * analogue and reference ready (ac97_codec.c waits for them). */
static void codec_reset(Mmsp2Ac97State *s)
{
    memset(s->codec, 0, sizeof s->codec);
    s->codec[AC97_MASTER_VOL_STEREO >> 1] = 0x8000;
    s->codec[AC97_PCMOUT_VOL >> 1] = 0x8808;
    s->codec[AC97_POWER_CONTROL >> 1] = 0x000f;
    s->codec[AC97_EXTENDED_STATUS >> 1] = 0x0001; /* variable rate audio */
    s->codec[AC97_PCM_FRONT_DAC_RATE >> 1] = 48000;
    s->codec[AC97_PCM_LR_ADC_RATE >> 1] = 48000;
    s->codec[AC97_VENDOR_ID1 >> 1] = 0x574d; /* "WM" */
    s->codec[AC97_VENDOR_ID2 >> 1] = 0x4c12; /* WM9711 */
}

/* A codec access completes at once: the address is latched, the data read is in AC_DATA, and the
 * global status says read or write done (the driver sleeps for the interrupt). The DAC and ADC
 * rates keep the nearest rate the codec has, the IDs stay, the rest keep what is written. */
static uint16_t codec_access(Mmsp2Ac97State *s, int index, bool write, uint16_t value)
{
    s->addr = index << 1;
    if (write) {
        if (index == AC97_RESET) {
            codec_reset(s);
        } else if (index == AC97_POWER_CONTROL >> 1) {
            s->codec[index] = (value & 0xff00) | 0x000f; /* the power-downs; ready stays reported */
        } else if (index == AC97_PCM_FRONT_DAC_RATE >> 1 || index == AC97_PCM_LR_ADC_RATE >> 1) {
            s->codec[index] = codec_nearest_rate(value);
        } else if (index < AC97_VENDOR_ID1 >> 1) {
            s->codec[index] = value;
        }
        s->gsr |= AC_GSR_WD;
    } else {
        s->data = s->codec[index];
        s->gsr |= AC_GSR_RD;
    }
    return s->codec[index];
}

/* ---- PCM out ---------------------------------------------------------------------------- */

static void pcm_play(void *opaque, int free)
{
    Mmsp2Ac97State *s = opaque;

    while (free > 0 && s->pcm_count > 0) {
        size_t run = MIN((size_t)free, MIN(s->pcm_count, PCM_RING - s->pcm_head));
        size_t wrote = AUD_write(s->voice, s->pcm + s->pcm_head, run);

        if (wrote == 0) {
            break;
        }
        s->pcm_head = (s->pcm_head + wrote) % PCM_RING;
        s->pcm_count -= wrote;
        free -= wrote;
    }
}

/* Says how the stream plays whenever the rate changes: what the sound driver made of the
 * library's settings. */
static void pcm_open(Mmsp2Ac97State *s, size_t transfer)
{
    struct audsettings as = { .freq = codec_rate(s), .nchannels = 2, .fmt = AUDIO_FORMAT_S16,
                              .endianness = 0 };

    if (s->voice && s->voice_rate == as.freq) {
        return;
    }
    info_report("gp2x: the codec plays 16-bit stereo at %u Hz, in DMA transfers of %zu bytes",
                as.freq, transfer);
    s->voice = AUD_open_out(&s->card, s->voice, "gp2x.ac97", s, pcm_play, &as);
    s->voice_rate = as.freq;
    AUD_set_active_out(s->voice, 1);
}

static void pcm_queue(Mmsp2Ac97State *s, const uint8_t *data, size_t bytes)
{
    while (bytes > 0 && s->pcm_count < PCM_RING) {
        size_t tail = (s->pcm_head + s->pcm_count) % PCM_RING;
        size_t run = MIN(bytes, MIN(PCM_RING - s->pcm_count, PCM_RING - tail));

        memcpy(s->pcm + tail, data, run);
        s->pcm_count += run;
        data += run;
        bytes -= run;
    }
}

/* A transfer takes as long as the codec plays it, 16-bit stereo at its rate. */
static size_t mmsp2_ac97_pcm_push(StreamSink *obj, uint8_t *data, size_t bytes, bool eop)
{
    Mmsp2Ac97State *s = MMSP2_AC97(obj);
    int64_t ns = muldiv64(bytes, NANOSECONDS_PER_SECOND, codec_rate(s) * 4);
    int64_t start = qemu_clock_get_ns(QEMU_CLOCK_VIRTUAL);

    pcm_open(s, bytes);
    pcm_queue(s, data, bytes);
    if (start - s->pcm_until < ns) {
        start = MIN(start, s->pcm_until);
    }
    s->pcm_until = start + ns;
    qemu_set_irq(s->pcm_out_request, 0);
    timer_mod(s->played, s->pcm_until);
    return bytes;
}

static void mmsp2_ac97_played(void *opaque)
{
    Mmsp2Ac97State *s = opaque;

    qemu_set_irq(s->pcm_out_request, 1);
}

/* ---- registers -------------------------------------------------------------------------- */

static uint64_t mmsp2_ac97_read(void *opaque, hwaddr offset, unsigned size)
{
    Mmsp2Ac97State *s = opaque;
    uint16_t value = 0;

    if (offset >= AC_REG_BASE) {
        value = codec_access(s, (offset - AC_REG_BASE) >> 1, false, 0);
        mmsp2_ac97_update_irq(s);
        return value;
    }
    switch (offset) {
    case AC_CTL:
        return s->ctl;
    case AC_CONFIG:
        return s->config;
    case AC_STA_EN:
        return s->sta_en;
    case AC_GSR:
        return s->gsr;
    case AC_ST_MCH:
        return s->st_mch;
    case AC_ADDR:
        return s->addr;
    case AC_DATA:
        return s->data;
    case AC_CAR:
        return 0; /* no codec access is ever in progress */
    }
    qemu_log_mask(LOG_UNIMP, "mmsp2-ac97: unimplemented register read (offset 0x%03" HWADDR_PRIx ")\n", offset);
    return 0;
}

static void mmsp2_ac97_write(void *opaque, hwaddr offset, uint64_t value, unsigned size)
{
    Mmsp2Ac97State *s = opaque;

    if (offset >= AC_REG_BASE) {
        codec_access(s, (offset - AC_REG_BASE) >> 1, true, value);
        mmsp2_ac97_update_irq(s);
        return;
    }
    switch (offset) {
    case AC_CTL: /* normal operation with the link on makes the codec ready; a cold reset resets it */
        s->ctl = value;
        if ((value & (AC_CTL_NORM_OP | AC_CTL_ACLINK_OFF)) == AC_CTL_NORM_OP) {
            s->gsr |= AC_GSR_READY;
        }
        if (!(value & AC_CTL_NORM_OP)) {
            codec_reset(s);
        }
        break;
    case AC_CONFIG:
        s->config = value;
        break;
    case AC_STA_EN:
        s->sta_en = value;
        break;
    case AC_GSR: /* a 1 clears a status */
        s->gsr &= ~value;
        break;
    case AC_ST_MCH:
        s->st_mch = value;
        break;
    case AC_ADDR:
        s->addr = value;
        break;
    case AC_DATA:
        s->data = value;
        break;
    case AC_CAR:
        break;
    default:
        qemu_log_mask(LOG_UNIMP, "mmsp2-ac97: unimplemented register write (offset 0x%03" HWADDR_PRIx
                      ", value 0x%04" PRIx64 ")\n", offset, value);
        break;
    }
    mmsp2_ac97_update_irq(s);
}

static const MemoryRegionOps mmsp2_ac97_ops = {
    .read = mmsp2_ac97_read,
    .write = mmsp2_ac97_write,
    MMSP2_REGISTER_ACCESS,
};

/* What the codec was handed and is playing is the speaker's: a reset leaves it. */
static void mmsp2_ac97_reset(DeviceState *dev)
{
    Mmsp2Ac97State *s = MMSP2_AC97(dev);

    s->ctl = s->config = s->sta_en = s->gsr = s->st_mch = s->addr = s->data = 0;
    codec_reset(s);
    timer_del(s->played);
    qemu_set_irq(s->pcm_out_request, 1);
    mmsp2_ac97_update_irq(s);
}

static void mmsp2_ac97_realize(DeviceState *dev, Error **errp)
{
    Mmsp2Ac97State *s = MMSP2_AC97(dev);

    AUD_register_card("gp2x", &s->card);
}

static void mmsp2_ac97_init(Object *obj)
{
    Mmsp2Ac97State *s = MMSP2_AC97(obj);

    memory_region_init_io(&s->iomem, obj, &mmsp2_ac97_ops, s, TYPE_MMSP2_AC97, MMSP2_AC97_SIZE);
    sysbus_init_mmio(SYS_BUS_DEVICE(obj), &s->iomem);
    sysbus_init_irq(SYS_BUS_DEVICE(obj), &s->irq);
    qdev_init_gpio_out_named(DEVICE(obj), &s->pcm_out_request, MMSP2_AC97_PCM_OUT_REQUEST, 1);
    s->played = timer_new_ns(QEMU_CLOCK_VIRTUAL, mmsp2_ac97_played, s);
}

static const VMStateDescription mmsp2_ac97_vmstate = {
    .name = TYPE_MMSP2_AC97,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT16(ctl, Mmsp2Ac97State),
        VMSTATE_UINT16(config, Mmsp2Ac97State),
        VMSTATE_UINT16(sta_en, Mmsp2Ac97State),
        VMSTATE_UINT16(gsr, Mmsp2Ac97State),
        VMSTATE_UINT16(st_mch, Mmsp2Ac97State),
        VMSTATE_UINT16(addr, Mmsp2Ac97State),
        VMSTATE_UINT16(data, Mmsp2Ac97State),
        VMSTATE_UINT16_ARRAY(codec, Mmsp2Ac97State, CODEC_REGISTERS),
        VMSTATE_INT64(pcm_until, Mmsp2Ac97State),
        VMSTATE_TIMER_PTR(played, Mmsp2Ac97State),
        VMSTATE_END_OF_LIST()
    }
};

static void mmsp2_ac97_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);
    StreamSinkClass *ssc = STREAM_SINK_CLASS(oc);

    dc->desc = "MMSP2 AC97 with a WM9711 codec";
    dc->realize = mmsp2_ac97_realize;
    dc->reset = mmsp2_ac97_reset;
    dc->vmsd = &mmsp2_ac97_vmstate;
    ssc->push = mmsp2_ac97_pcm_push;
}

static const TypeInfo mmsp2_ac97_type = {
    .name = TYPE_MMSP2_AC97,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Mmsp2Ac97State),
    .instance_init = mmsp2_ac97_init,
    .class_init = mmsp2_ac97_class_init,
    .interfaces = (InterfaceInfo[]) {
        { TYPE_STREAM_SINK },
        { }
    },
};

static void mmsp2_ac97_register(void)
{
    type_register_static(&mmsp2_ac97_type);
}

type_init(mmsp2_ac97_register)
