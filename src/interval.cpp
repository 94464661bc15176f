// The interval's rules: only digits, above 0, at most MAX_INTERVAL_MS; leading zeros are fine.
#include "interval.h"

#include <cstdlib>
#include <cstring>

const char USAGE[] = "usage: charge INTERVAL_MS, the light's toggle interval, 1 to 1800000";

namespace {

// More digits than the largest interval has, once leading zeros are gone.
enum { MAX_DIGITS = 7 };

} // namespace

const char* intervalProblem(const char* text) {
    if (!text) {
        return "the interval is missing";
    }
    if (*text == '\0') {
        return "the interval is empty";
    }
    const bool negative = *text == '-';
    const char* digits = negative ? text + 1 : text;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) {
        return "the interval is not a whole decimal number";
    }
    if (negative || std::strspn(digits, "0") == std::strlen(digits)) {
        return "the interval must be above 0";
    }
    const char* significant = digits + std::strspn(digits, "0");
    if (std::strlen(significant) > MAX_DIGITS || std::atol(significant) > MAX_INTERVAL_MS) {
        return "the interval is too large";
    }
    return NULL;
}

bool asksForHelp(const char* text) {
    return text && (std::strcmp(text, "-h") == 0 || std::strcmp(text, "--help") == 0);
}

bool isUnknownOption(const char* text) {
    return text && text[0] == '-' && text[1] != '\0' && std::strchr("0123456789", text[1]) == NULL &&
           !asksForHelp(text);
}
