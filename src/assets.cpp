// Finding, checking and standing in for the game's assets.
#include "assets.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frame.h"
#include "rules.h"
#include "tga_check.h"
#include "tga_load.h"
#include "wav_load.h"

const char BACKGROUND_PATH[] = "data/images/background.tga";
const char GREEN_LAMP_PATH[] = "data/images/green.tga";
const char RED_LAMP_PATH[] = "data/images/red.tga";
const char CHANGE_SOUND_PATH[] = "data/sounds/change.wav";
const char FANFARE_PATH[] = "data/sounds/fanfare.wav";

namespace {

const char DATA_DIR[] = "data";

// A path as the player looks for it: from the folder the game was started in (NULL: that folder).
class AbsolutePath {
public:
    explicit AbsolutePath(const char* path) {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) {
            std::snprintf(here, sizeof here, ".");
        }
        if (!path) {
            std::snprintf(text_, sizeof text_, "%s", here);
        } else if (path[0] == '/') {
            std::snprintf(text_, sizeof text_, "%s", path);
        } else {
            std::snprintf(text_, sizeof text_, "%s/%s", here, path);
        }
    }
    const char* c_str() const { return text_; }

private:
    char text_[2 * PATH_MAX];
};

// Stand-ins keep a game with missing art playable, and as readable as the art: lit and unlit
// differ in brightness and in form, not only in hue. Lit is a large light-green disc with a dark
// rim and a white glint; unlit a smaller, dark red disc.
enum StandIn {
    LIT_RADIUS = LAMP_SIZE / 2 - 2,
    GLINT_RADIUS = 4,
    UNLIT_RADIUS = LAMP_SIZE / 2 - 6
};

BITMAP* emptyLamp() {
    BITMAP* lamp = create_bitmap(LAMP_SIZE, LAMP_SIZE);
    if (lamp) {
        clear_to_color(lamp, bitmap_mask_color(lamp));
    }
    return lamp;
}

BITMAP* greenLampStandIn() {
    BITMAP* lamp = emptyLamp();
    if (lamp) {
        const int centre = LAMP_SIZE / 2;
        circlefill(lamp, centre, centre, LIT_RADIUS, makecol(20, 60, 20));
        circlefill(lamp, centre, centre, LIT_RADIUS - 1, makecol(150, 255, 150));
        circlefill(lamp, centre - 4, centre - 4, GLINT_RADIUS, makecol(255, 255, 255));
    }
    return lamp;
}

BITMAP* redLampStandIn() {
    BITMAP* lamp = emptyLamp();
    if (lamp) {
        circlefill(lamp, LAMP_SIZE / 2, LAMP_SIZE / 2, UNLIT_RADIUS, makecol(120, 20, 20));
    }
    return lamp;
}

BITMAP* backgroundStandIn() {
    BITMAP* plain = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (plain) {
        clear_to_color(plain, makecol(230, 226, 210));
    }
    return plain;
}

// The loader trusts the file, so it only gets the bytes the check passed.
BITMAP* loadImage(const char* path, BITMAP* (*standIn)()) {
    char why[160];
    TgaBytes bytes;
    const char* problem = tgaFileForLoader(path, bytes, why, sizeof why);
    BITMAP* image = problem ? NULL : loadCheckedTga(bytes);
    if (!image) {
        std::fprintf(stderr, "charge: %s: %s, drawing a stand-in\n", AbsolutePath(path).c_str(),
                     problem ? problem : "the loader cannot read it");
        static bool advised = false;
        if (!advised) {
            std::fprintf(stderr, "charge: the images are Targa pictures, background.tga 320 x 240 and the lamps "
                         "32 x 32, magenta (255, 0, 255) transparent; the game's own come with its data/ "
                         "folder, and make_assets makes them again\n");
            advised = true;
        }
        image = standIn();
    } else if (bytes.transparency == TRANSPARENT_NOTHING) {
        std::fprintf(stderr, "charge: %s: a greyscale picture has no transparent colour, drawing all of it "
                     "(save it in colour for magenta or alpha to be transparent)\n", AbsolutePath(path).c_str());
    }
    return image;
}

} // namespace

void adviseWhenDataIsMissing() {
    struct stat info;
    if (stat(DATA_DIR, &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "charge: there is no %s/ folder in %s: start the game from the folder that "
                     "holds %s/\n", DATA_DIR, AbsolutePath(NULL).c_str(), DATA_DIR);
    }
}

BITMAP* loadBackground() { return loadImage(BACKGROUND_PATH, backgroundStandIn); }

BITMAP* loadGreenLamp() { return loadImage(GREEN_LAMP_PATH, greenLampStandIn); }

BITMAP* loadRedLamp() { return loadImage(RED_LAMP_PATH, redLampStandIn); }

// A sound is read by the game's own reader, which says why it cannot take a file and how to make
// one it can.
SAMPLE* loadSound(const char* path) {
    char why[192];
    const char* convert = NULL;
    SAMPLE* sound = NULL;
    const char* problem = loadWavFile(path, &sound, &convert, why, sizeof why);
    const AbsolutePath file(path);
    if (problem && convert) {
        // The converted file beside the first, for the player to put in its place.
        char converted[sizeof file];
        std::snprintf(converted, sizeof converted, "%s", file.c_str());
        char* extension = std::strrchr(converted, '.');
        if (extension && !std::strchr(extension, '/')) {
            *extension = '\0';
        }
        std::fprintf(stderr, "charge: %s: %s, playing without it (sox %s %s %s-playable.wav makes one it plays)\n",
                     file.c_str(), problem, file.c_str(), convert, converted);
    } else if (problem) {
        std::fprintf(stderr, "charge: %s: %s, playing without it\n", file.c_str(), problem);
    }
    return sound;
}
