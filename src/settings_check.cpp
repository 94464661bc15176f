// The player's file as the library read it: the library takes sections and keys in any case, and
// gives a volume that is not a number as 0 (silence), and one out of its range as full or unchanged,
// without a word; the game's own settings each say their own bad values where they are read.
#include "settings_check.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "setting_names.h"
#include "settings.h"

namespace {

// "frames_per_second, window_scale, pad_b and pad_start".
std::string knownKeys() {
    std::string keys;
    for (int i = 0; i < CHARGE_KEY_COUNT; ++i) {
        keys += i == 0 ? "" : i == CHARGE_KEY_COUNT - 1 ? " and " : ", ";
        keys += CHARGE_KEYS[i];
    }
    return keys;
}

bool known(const char* key) {
    for (int i = 0; i < CHARGE_KEY_COUNT; ++i) {
        if (ustricmp(key, CHARGE_KEYS[i]) == 0) {
            return true;
        }
    }
    return false;
}

void fileName(char* name, size_t size) {
    if (!configFileName(name, size)) {
        std::snprintf(name, size, "the library's configuration");
    }
}

void checkTheSection(const char* file) {
    const std::string bracketed = std::string("[") + CHARGE_SECTION + "]";
    const char** names = NULL;
    const int sections = list_config_sections(&names);
    for (int i = 0; i < sections; ++i) {
        if (ustricmp(names[i], bracketed.c_str()) == 0 && std::strcmp(names[i], bracketed.c_str()) != 0) {
            std::fprintf(stderr, "charge: %s in %s is taken as %s, whose keys are %s\n", names[i], file,
                         bracketed.c_str(), knownKeys().c_str());
        }
    }
    free_config_entries(&names);
    const int keys = list_config_entries(CHARGE_SECTION, &names);
    for (int i = 0; i < keys; ++i) {
        if (!known(names[i])) {
            std::fprintf(stderr, "charge: %s in %s of %s is no key of the game's, which are %s: it is left alone\n",
                         names[i], bracketed.c_str(), file, knownKeys().c_str());
        }
    }
    free_config_entries(&names);
}

// A volume the game cannot use is said, and full volume taken, in the library's configuration
// above the player's file, which the library never writes back.
void checkTheVolume() {
    char instead[64];
    std::snprintf(instead, sizeof instead, "playing at full volume, %d", LOUDEST);
    const char* text = get_config_string(SOUND_SECTION, VOLUME_KEY, NULL);
    int volume = 0;
    if (!text || wholeNumberFrom(text, 0, LOUDEST, volume)) {
        return;
    }
    readWholeSetting(SOUND_SECTION, VOLUME_KEY, 0, LOUDEST, LOUDEST, instead);
    char full[64];
    const int length = std::snprintf(full, sizeof full, "[%s]\n%s = %d\n", SOUND_SECTION, VOLUME_KEY, LOUDEST);
    override_config_data(full, length);
}

} // namespace

void checkThePlayersSettings() {
    char file[1024];
    fileName(file, sizeof file);
    checkTheSection(file);
    checkTheVolume();
}
