// The player's settings as the library read them, and what the game says of them.
#include "settings.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The name the library looks for; its own search finds ~/.allegrorc from it too.
const char CONFIG_FILE[] = "allegro.cfg";

// No setting read from a file the library cannot name (set_config_data, a test's).
const char NO_FILE[] = "the library's configuration";

// Where the setting was read, for a line of the game's.
void nameTheFile(char* name, size_t size) {
    if (!configFileName(name, size)) {
        std::snprintf(name, size, "%s", NO_FILE);
    }
}

} // namespace

bool wholeNumberFrom(const char* text, int min, int max, int& value) {
    if (!text) {
        return false;
    }
    text += std::strspn(text, " \t");
    const size_t digits = std::strspn(text, "0123456789");
    if (digits == 0 || text[digits + std::strspn(text + digits, " \t")] != '\0') {
        return false;
    }
    int number = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = text[i] - '0';
        if (number > max / 10 || number * 10 > max - digit) {
            return false;
        }
        number = number * 10 + digit;
    }
    if (number < min) {
        return false;
    }
    value = number;
    return true;
}

bool configFileName(char* name, size_t size) {
    // The library keeps no name of the file it loaded: the same search it made finds it again.
    char found[1024];
    if (find_allegro_resource(found, CONFIG_FILE, NULL, NULL, NULL, NULL, NULL, sizeof found) != 0) {
        return false;
    }
    const char* home = std::getenv("HOME");
    size_t length = home ? std::strlen(home) : 0;
    while (length > 0 && home[length - 1] == '/') {
        --length;
    }
    if (length > 0 && std::strncmp(found, home, length) == 0 && found[length] == '/') {
        std::snprintf(name, size, "~%s", found + length);
    } else {
        std::snprintf(name, size, "%s", found);
    }
    return true;
}

int readWholeSetting(const char* section, const char* key, int min, int max, int fallback, const char* instead) {
    const char* text = get_config_string(section, key, NULL);
    int value = fallback;
    if (!text || wholeNumberFrom(text, min, max, value)) {
        return value;
    }
    char file[1024];
    nameTheFile(file, sizeof file);
    std::fprintf(stderr, "charge: %s = %s in %s is not a whole number from %d to %d: %s\n", key, text, file, min, max,
                 instead);
    return fallback;
}

void sayWhatASettingChose(const char* what, const char* section, const char* key) {
    char file[1024];
    nameTheFile(file, sizeof file);
    std::fprintf(stderr, "charge: %s (%s = %s in %s)\n", what, key, get_config_string(section, key, ""), file);
}
