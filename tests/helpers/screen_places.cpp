// The tests' screen places and lamp reading, for tools/screenshot.sh:
//   screen_places centre light|first|second|top   the centre of that lamp, as "X Y"
//   screen_places hue R G B                       that pixel read as a lamp: g, r or ?
#include "screen_places.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s centre light|first|second|top, or %s hue R G B (each 0 to 255)\n", self, self);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "centre") == 0) {
        struct Place {
            const char* name;
            int x, y;
        };
        const Place places[] = {{"light", LIGHT_X, LIGHT_Y},
                                {"first", FIRST_LAMP_X, FIRST_LAMP_Y},
                                {"second", SECOND_LAMP_X, SECOND_LAMP_Y},
                                {"top", TOP_LAMP_X, TOP_LAMP_Y}};
        for (const Place& p : places) {
            if (std::strcmp(argv[2], p.name) == 0) {
                std::printf("%d %d\n", centreOf(p.x), centreOf(p.y));
                return 0;
            }
        }
        return usage(argv[0]);
    }
    if (argc != 5 || std::strcmp(argv[1], "hue") != 0) {
        return usage(argv[0]);
    }
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        const char* text = argv[i + 2];
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*text == '\0' || *end != '\0' || value < 0 || value > 255) {
            std::fprintf(stderr, "%s: '%s' is not a colour value from 0 to 255\n", argv[0], text);
            return 2;
        }
        rgb[i] = static_cast<int>(value);
    }
    std::printf("%c\n", lampHue(rgb[0], rgb[1], rgb[2]));
    return 0;
}
