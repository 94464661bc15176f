// Game: builds and releases what it owns, applies the rules each frame and draws it.
#include "game.h"

#include "assets.h"

bool g_running = false;
int32_t g_intervalMs = 0;
SharedFlag g_lightGreen(false);
SAMPLE* g_changeSound = NULL;

namespace {

void playSound(SAMPLE* sample) {
    if (sample) {
        play_sample(sample, SOUND_VOLUME, SOUND_PAN, SOUND_FREQUENCY, 0);
    }
}

} // namespace

void toggleLight() {
    g_lightGreen = !g_lightGreen;
    playSound(g_changeSound);
}

Game::Game()
    : buffer(NULL), background(NULL), greenLamp(NULL), redLamp(NULL), pad(NULL), charge(0),
      fanfareSound(NULL), fanfarePlayed(false), display(screen) {
    g_running = true;
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    adviseWhenDataIsMissing();
    background = loadBackground();
    greenLamp = loadGreenLamp();
    redLamp = loadRedLamp();
    pad = new GpioPad;
    pad->setMode(PAD_MODE_COMBINED);
    g_lightGreen = false;
    charge = 0;
    g_changeSound = loadSound(CHANGE_SOUND_PATH);
    fanfareSound = loadSound(FANFARE_PATH);
    fanfarePlayed = false;
    // Last, once the change sound it plays is loaded.
    install_int_ex(toggleLight, MSEC_TO_TIMER(g_intervalMs));
}

Game::Game(const GameParts& parts)
    : buffer(NULL), background(parts.art.background), greenLamp(parts.art.greenLamp), redLamp(parts.art.redLamp),
      pad(parts.pad), charge(0), fanfareSound(NULL), fanfarePlayed(false), display(parts.display) {
    g_running = true;
    buffer = display ? create_bitmap(display->w, display->h) : NULL;
    pad->setMode(PAD_MODE_COMBINED);
    g_lightGreen = false;
    g_changeSound = NULL;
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

// The latch runs in every frame, drawn or not: a game that could not make its buffer still plays
// its fanfare.
void Game::draw() {
    if (buffer) {
        const FrameArt art = {background, greenLamp, redLamp};
        drawFrame(buffer, art, charge, g_lightGreen);
    }
    if (fanfareStarts(charge, fanfarePlayed)) {
        playSound(fanfareSound);
    }
}

void Game::present() {
    if (buffer && display) {
        blit(buffer, display, 0, 0, 0, 0, buffer->w, buffer->h);
    }
}
