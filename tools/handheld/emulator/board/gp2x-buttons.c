/*
 * The GP2X's buttons: the contacts under them, each pulling its GPIO pin low while a button that
 * closes it is held, as the handheld's buttons pull their pins to ground. The machine names the
 * contacts (the array "contacts", a mask of the button word's bits each: src/button_word.h, the
 * layout the kernel's drivers/char/mmsp2-key.c gives in /dev/GPIO) and wires each line to its pin,
 * so that one model's button is one contact (the F100's stick) and another's diagonal two (the
 * F200's pad).
 *
 * Two things hold buttons, and a contact is closed while either holds a button of it:
 * - the chardev ("chardev", the machine's second serial port): 32-bit button words, little-endian,
 *   each replacing the last, for a test to send;
 * - QEMU's keyboard, with the desktop game's keys: F for B, ESC for START, the arrows for the
 *   stick's or the pad's four directions (two held together close both their contacts), D, C, R,
 *   A and S for A, X, Y, L and R, and Page Up and Page Down for the volume.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#include "qemu/osdep.h"
#include "qemu/bswap.h"
#include "qapi/error.h"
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
    CharBackend chr;
    uint32_t contact_count;
    uint32_t *contacts; /* the buttons that close each contact */
    qemu_irq *line;      /* a contact's pin, low while it is closed */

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
    uint32_t i;

    for (i = 0; i < s->contact_count; i++) {
        qemu_set_irq(s->line[i], !(held & s->contacts[i]));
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
    uint32_t i;

    for (i = 0; i < s->contact_count; i++) {
        if (!s->contacts[i] || s->contacts[i] >> BUTTON_WORD_BITS) {
            error_setg(errp, "contact %u: 0x%x names no button or a bit past the button word's", i, s->contacts[i]);
            return;
        }
    }
    s->line = g_new0(qemu_irq, s->contact_count);
    qdev_init_gpio_out_named(dev, s->line, GP2X_BUTTON_LINES, s->contact_count);
    qemu_chr_fe_set_handlers(&s->chr, gp2x_buttons_can_receive, gp2x_buttons_receive, NULL, NULL, s, NULL,
                             true);
    qemu_input_handler_activate(qemu_input_handler_register(dev, &gp2x_buttons_keyboard));
}

static Property gp2x_buttons_properties[] = {
    DEFINE_PROP_CHR("chardev", Gp2xButtonsState, chr),
    DEFINE_PROP_ARRAY("contacts", Gp2xButtonsState, contact_count, contacts, qdev_prop_uint32, uint32_t),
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
    .class_init = gp2x_buttons_class_init,
};

static void gp2x_buttons_register(void)
{
    type_register_static(&gp2x_buttons_type);
}

type_init(gp2x_buttons_register)
