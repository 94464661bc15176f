/*
 * The GP2X machine's own devices (gp2x.c, gp2x-buttons.c), beside the MMSP2's (mmsp2.h).
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#ifndef HW_ARM_GP2X_H
#define HW_ARM_GP2X_H

#define TYPE_GP2X_BUTTONS "gp2x-buttons"
/* Its output lines, one a contact ("contacts", the buttons that close each), low while closed. */
#define GP2X_BUTTON_LINES "contact"

#endif
