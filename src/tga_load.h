// The library's own Targa loader, given bytes the check has passed rather than a path: the game
// loads what it checked, which may be a copy with its colour map filled up.
#ifndef CHARGE_TGA_LOAD_H
#define CHARGE_TGA_LOAD_H

#include <allegro.h>

#include "tga_check.h"

// The picture, converted to the screen's depth as load_tga converts it; NULL when the loader
// refuses it.
BITMAP* loadCheckedTga(const TgaBytes& bytes);

#endif
