// Game: loads the assets, applies the rules each frame and draws the staircase.
#include "game.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tga_check.h"

bool g_running = false;
int32_t g_intervalMs = 0;
SharedFlag g_lightGreen(false);
SAMPLE* g_changeSound = NULL;

namespace {

enum { LAMP_SIZE = 32 };

const char DATA_DIR[] = "data";

void playSound(SAMPLE* sample) {
    if (sample) {
        play_sample(sample, SOUND_VOLUME, SOUND_PAN, SOUND_FREQUENCY, 0);
    }
}

void drawSprite(BITMAP* target, BITMAP* sprite, int x, int y) {
    if (sprite) {
        draw_sprite(target, sprite, x, y);
    }
}

// Stand-ins keep a game with missing art playable and readable.
BITMAP* lampStandIn(int r, int g, int b) {
    BITMAP* lamp = create_bitmap(LAMP_SIZE, LAMP_SIZE);
    if (lamp) {
        clear_to_color(lamp, bitmap_mask_color(lamp));
        circlefill(lamp, LAMP_SIZE / 2, LAMP_SIZE / 2, LAMP_SIZE / 2 - 2, makecol(r, g, b));
    }
    return lamp;
}

BITMAP* greenLampStandIn() { return lampStandIn(40, 200, 60); }

BITMAP* redLampStandIn() { return lampStandIn(200, 40, 40); }

BITMAP* backgroundStandIn() {
    BITMAP* plain = create_bitmap(SCREEN_W, SCREEN_H);
    if (plain) {
        clear_to_color(plain, makecol(230, 226, 210));
    }
    return plain;
}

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

// The loader trusts the file, so it only gets one the check passed.
BITMAP* loadImage(const char* path, BITMAP* (*standIn)()) {
    char why[160];
    const char* problem = tgaFileProblem(path, why, sizeof why);
    BITMAP* image = problem ? NULL : load_tga(path, NULL);
    if (!image) {
        std::fprintf(stderr, "charge: %s: %s, drawing a stand-in\n", AbsolutePath(path).c_str(),
                     problem ? problem : "the loader cannot read it");
        image = standIn();
    }
    return image;
}

SAMPLE* loadSound(const char* path) {
    SAMPLE* sound = load_sample(path);
    if (!sound) {
        std::fprintf(stderr, "charge: cannot load %s, playing without it\n", AbsolutePath(path).c_str());
    }
    return sound;
}

// Started from elsewhere, every asset is missing: say once what to do.
void adviseWhenDataIsMissing() {
    struct stat info;
    if (stat(DATA_DIR, &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "charge: there is no %s/ folder in %s: start the game from the folder that "
                     "holds %s/\n", DATA_DIR, AbsolutePath(NULL).c_str(), DATA_DIR);
    }
}

} // namespace

void toggleLight() {
    g_lightGreen = !g_lightGreen;
    playSound(g_changeSound);
}

Game::Game()
    : buffer(NULL), background(NULL), greenLamp(NULL), redLamp(NULL), pad(NULL), charge(0),
      fanfareSound(NULL), fanfarePlayed(false) {
    g_running = true;
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    adviseWhenDataIsMissing();
    background = loadImage("data/images/background.tga", backgroundStandIn);
    greenLamp = loadImage("data/images/green.tga", greenLampStandIn);
    redLamp = loadImage("data/images/red.tga", redLampStandIn);
    pad = new GpioPad;
    pad->setMode(PAD_MODE_COMBINED);
    g_lightGreen = false;
    charge = 0;
    g_changeSound = loadSound("data/sounds/change.wav");
    fanfareSound = loadSound("data/sounds/fanfare.wav");
    fanfarePlayed = false;
    install_int_ex(toggleLight, MSEC_TO_TIMER(g_intervalMs));
}

Game::~Game() {
    // The timer thread plays the change sound: stop it before that sound goes.
    remove_int(toggleLight);
    destroy_bitmap(background);
    destroy_bitmap(greenLamp);
    destroy_bitmap(redLamp);
    destroy_bitmap(buffer);
    destroy_sample(g_changeSound);
    g_changeSound = NULL;
    destroy_sample(fanfareSound);
    delete pad;
}

void Game::handleInput() {
    pad->poll();
    charge = chargeAfterFrame(charge, pad->isPressed(PAD_B), g_lightGreen);
    if (key[KEY_ESC] || pad->isPressed(PAD_START)) {
        g_running = false;
    }
}

void Game::draw() {
    if (!buffer) {
        return;
    }
    const int black = makecol(0, 0, 0);
    rectfill(buffer, 0, 0, SCREEN_W, SCREEN_H, black);
    drawSprite(buffer, background, 0, 0);
    for (int i = 0; i < LAMP_COUNT; ++i) {
        const Lamp& lamp = LAMPS[i];
        drawSprite(buffer, charge >= lamp.greenFrom ? greenLamp : redLamp, lamp.x, lamp.y);
    }
    textout_centre_ex(buffer, font, "Hold B while green", HINT_CENTRE_X, HINT_TOP_Y, black, -1);
    drawSprite(buffer, g_lightGreen ? greenLamp : redLamp, LIGHT_X, LIGHT_Y);

    if (charge >= FANFARE_CHARGE && !fanfarePlayed) {
        playSound(fanfareSound);
        fanfarePlayed = true;
    }
    if (charge == 0 && fanfarePlayed) {
        fanfarePlayed = false;
    }

    textprintf_ex(buffer, font, COUNTER_X, COUNTER_Y, black, -1, "Charge: %u",
                  static_cast<unsigned>(charge & 0xFFFFFFFFu));
}

void Game::present() {
    if (buffer) {
        blit(buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    }
}
