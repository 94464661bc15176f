/*
 * The GP2X's buttons: a line for each bit of the button word (src/button_word.h, the layout the
 * kernel's drivers/char/mmsp2-key.c gives in /dev/GPIO), low while the button is held, as the
 * handheld's buttons pull their GPIO pins to ground; the machine wires each line to its pin.
 *
 * Two things hold buttons, and a button is held while either holds it:
 * - the chardev ("chardev", the machine's second serial port): 32-bit button words, little-endian,
 *   each replacing the last, for a test to send;
 * - QEMU's keyboard, with the desktop game's keys: F for B, ESC for START, the arrows for the
 *   stick, D, C, R, A and S for A, X, Y, L and R, and Page Up and Page Down for the volume.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/bswap.h"
#include "hw/irq.h"
#include "hw/sysbus.h"
#include "hw/qdev-properties.h"
#include "hw/qdev-properties-system.h"
#include "chardev/char-fe.h"
#include "migration/vmstate.h"
#include "ui/input.h"
#include "gp2x.h"
#include "button_word.h"

OBJECT_DECLARE_SIMPLE_TYPE(Gp2xButtonsState, GP2X_BUTTONS)

struct Gp2xButtonsState {
    SysBusDevice parent_obj;
    qemu_irq line[BUTTON_WORD_BITS];
    CharBackend chr;

    uint32_t from_words; /* the last word from the chardev */
    uint32_t from_keys;
    uint8_t word[4];
    uint32_t word_have;
};

static const struct {
    QKeyCode key;
    uint32_t button;
} keys[] = {
    { Q_KEY_CODE_F, BUTTON_B },
    { Q_KEY_CODE_ESC, BUTTON_START },
    { Q_KEY_CODE_UP, BUTTON_STICK_UP },
    { Q_KEY_CODE_DOWN, BUTTON_STICK_DOWN },
    { Q_KEY_CODE_LEFT, BUTTON_STICK_LEFT },
    { Q_KEY_CODE_RIGHT, BUTTON_STICK_RIGHT },
    { Q_KEY_CODE_D, BUTTON_A },
    { Q_KEY_CODE_C, BUTTON_X },
    { Q_KEY_CODE_R, BUTTON_Y },
    { Q_KEY_CODE_A, BUTTON_L },
    { Q_KEY_CODE_S, BUTTON_R },
    { Q_KEY_CODE_PGUP, BUTTON_VOLUME_UP },
    { Q_KEY_CODE_PGDN, BUTTON_VOLUME_DOWN },
};

static void gp2x_buttons_drive(Gp2xButtonsState *s)
{
    uint32_t held = s->from_words | s->from_keys;
    int i;

    for (i = 0; i < BUTTON_WORD_BITS; i++) {
        qemu_set_irq(s->line[i], !(held & (1u << i)));
    }
}

static int gp2x_buttons_can_receive(void *opaque)
{
    Gp2xButtonsState *s = opaque;

    return sizeof s->word - s->word_have;
}

static void gp2x_buttons_receive(void *opaque, const uint8_t *buf, int size)
{
    Gp2xButtonsState *s = opaque;
    int i;

    for (i = 0; i < size; i++) {
        s->word[s->word_have++] = buf[i];
        if (s->word_have == sizeof s->word) {
            s->from_words = ldl_le_p(s->word);
            s->word_have = 0;
        }
    }
    gp2x_buttons_drive(s);
}

static void gp2x_buttons_key(DeviceState *dev, QemuConsole *src, InputEvent *evt)
{
    Gp2xButtonsState *s = GP2X_BUTTONS(dev);
    InputKeyEvent *key = evt->u.key.data;
    int qcode = qemu_input_key_value_to_qcode(key->key);
    size_t i;

    for (i = 0; i < ARRAY_SIZE(keys); i++) {
        if (keys[i].key == qcode) {
            s->from_keys = key->down ? s->from_keys | keys[i].button : s->from_keys & ~keys[i].button;
        }
    }
    gp2x_buttons_drive(s);
}

static QemuInputHandler gp2x_buttons_keyboard = {
    .name = "GP2X buttons",
    .mask = INPUT_EVENT_MASK_KEY,
    .event = gp2x_buttons_key,
};

/* The buttons are in the player's hands, not the machine's: a reset lets go of none. */
static void gp2x_buttons_reset(DeviceState *dev)
{
    gp2x_buttons_drive(GP2X_BUTTONS(dev));
}

static void gp2x_buttons_realize(DeviceState *dev, Error **errp)
{
    Gp2xButtonsState *s = GP2X_BUTTONS(dev);

    qemu_chr_fe_set_handlers(&s->chr, gp2x_buttons_can_receive, gp2x_buttons_receive, NULL, NULL, s, NULL,
                             true);
    qemu_input_handler_activate(qemu_input_handler_register(dev, &gp2x_buttons_keyboard));
}

static void gp2x_buttons_init(Object *obj)
{
    Gp2xButtonsState *s = GP2X_BUTTONS(obj);

    qdev_init_gpio_out_named(DEVICE(obj), s->line, GP2X_BUTTON_LINES, BUTTON_WORD_BITS);
}

static Property gp2x_buttons_properties[] = {
    DEFINE_PROP_CHR("chardev", Gp2xButtonsState, chr),
    DEFINE_PROP_END_OF_LIST(),
};

static const VMStateDescription gp2x_buttons_vmstate = {
    .name = TYPE_GP2X_BUTTONS,
    .version_id = 1,
    .minimum_version_id = 1,
    .fields = (VMStateField[]) {
        VMSTATE_UINT32(from_words, Gp2xButtonsState),
        VMSTATE_UINT32(from_keys, Gp2xButtonsState),
        VMSTATE_UINT8_ARRAY(word, Gp2xButtonsState, 4),
        VMSTATE_UINT32(word_have, Gp2xButtonsState),
        VMSTATE_END_OF_LIST()
    }
};

static void gp2x_buttons_class_init(ObjectClass *oc, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(oc);

    dc->desc = "GP2X buttons, from button words and the keyboard";
    dc->realize = gp2x_buttons_realize;
    dc->reset = gp2x_buttons_reset;
    dc->vmsd = &gp2x_buttons_vmstate;
    device_class_set_props(dc, gp2x_buttons_properties);
}

static const TypeInfo gp2x_buttons_type = {
    .name = TYPE_GP2X_BUTTONS,
    .parent = TYPE_SYS_BUS_DEVICE,
    .instance_size = sizeof(Gp2xButtonsState),
    .instance_init = gp2x_buttons_init,
    .class_init = gp2x_buttons_class_init,
};

static void gp2x_buttons_register(void)
{
    type_register_static(&gp2x_buttons_type);
}

type_init(gp2x_buttons_register)
