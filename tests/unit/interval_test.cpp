// The interval's rules, called directly: what is wrong with each argument, or nothing.
#include "interval.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IntervalCase {
    const char* name;
    const char* text; // nullptr: no argument
    const char* problem; // nullptr: a good interval
};

std::ostream& operator<<(std::ostream& os, const IntervalCase& c) { return os << c.name; }

// Accepted values run from 1 to 1800000. Leading zeros do not count toward size, so twenty digits
// ending in 1800000 still pass. A minus followed by digits is reported as not above 0, but a lone
// minus or a plus sign is reported as not a number. Overflowing digit runs are reported as too
// large.
const IntervalCase INTERVAL_CASES[] = {
    {"one", "1", nullptr},
    {"a_second", "1000", nullptr},
    {"largest", "1800000", nullptr},
    {"leading_zeros", "0001000", nullptr},
    {"largest_after_many_zeros", "00000000000001800000", nullptr},
    {"missing", nullptr, "the interval is missing"},
    {"empty", "", "the interval is empty"},
    {"letters", "abc", "the interval is not a whole decimal number"},
    {"trailing_letters", "100ms", "the interval is not a whole decimal number"},
    {"fraction", "1.5", "the interval is not a whole decimal number"},
    {"leading_space", " 100", "the interval is not a whole decimal number"},
    {"plus_sign", "+100", "the interval is not a whole decimal number"},
    {"lone_minus", "-", "the interval is not a whole decimal number"},
    {"zero", "0", "the interval must be above 0"},
    {"zeros", "000", "the interval must be above 0"},
    {"negative", "-250", "the interval must be above 0"},
    {"negative_zero", "-0", "the interval must be above 0"},
    {"just_too_large", "1800001", "the interval is too large"},
    {"eight_digits", "10000000", "the interval is too large"},
    {"huge", "99999999999999999999999", "the interval is too large"},
    {"huge_after_zeros", "0000000000004000000", "the interval is too large"},
};

class IntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalTest, SaysWhatIsWrongOrNothing) {
    const IntervalCase& c = GetParam();
    const char* problem = intervalProblem(c.text);
    // Maps each null to "(good)" and compares std::strings. EXPECT_EQ on two const char* would
    // compare pointers, and a failure now prints both messages.
    EXPECT_EQ(problem ? std::string(problem) : "(good)", c.problem ? std::string(c.problem) : "(good)");
}

INSTANTIATE_TEST_SUITE_P(Intervals, IntervalTest, ::testing::ValuesIn(INTERVAL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Only exact matches ask for help; prefixes, case changes, attached values and a null argument do
// not.
TEST(Help, OnlyTheTwoFlagsAskForIt) {
    EXPECT_TRUE(asksForHelp("-h"));
    EXPECT_TRUE(asksForHelp("--help"));
    for (const char* other : {"", "-help", "--h", "help", "-H", "1000", "--help=1"}) {
        EXPECT_FALSE(asksForHelp(other)) << other;
    }
    EXPECT_FALSE(asksForHelp(nullptr));
}

struct OptionCase {
    const char* name;
    const char* text; // nullptr: no argument
    // True when the argument must be rejected as an option the game does not have.
    bool unknownOption;
};

std::ostream& operator<<(std::ostream& os, const OptionCase& c) { return os << c.name; }

// A first argument starting with '-' is an option unless it asks for help or reads as a number.
const OptionCase OPTION_CASES[] = {
    {"short", "-x", true},
    {"long_with_a_value", "--pace=50", true},
    {"letter_then_digits", "-x5", true},
    {"double_dash_alone", "--", true},
    {"help_short", "-h", false},
    {"help_long", "--help", false},
    {"negative_number", "-250", false},
    {"negative_zero", "-0", false},
    {"negative_fraction", "-1.5", false},
    {"lone_minus", "-", false},
    {"interval", "1000", false},
    {"dash_inside", "10-00", false},
    {"empty", "", false},
    {"missing", nullptr, false},
};

class OptionTest : public ::testing::TestWithParam<OptionCase> {};

// The rule is applied to the first argument alone. A dash followed by a digit, as in -250 or -1.5,
// reads as a number even where intervalProblem later rejects it.
TEST_P(OptionTest, OnlyOptionsTheGameLacksAreUnknown) {
    EXPECT_EQ(isUnknownOption(GetParam().text), GetParam().unknownOption);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest, ::testing::ValuesIn(OPTION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
