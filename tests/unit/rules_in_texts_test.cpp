// The texts a player or the next developer reads give the rules' figures as src/rules.h has them,
// and the keys as the keyboard has them: change a rule and this names each sentence that still says
// the old figure. The climb's times follow the handheld's modelled frame rate (the F100's), which the
// desktop's pace is built from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rules.h"

namespace {

const int PACE = CHARGE_MODELLED_FRAMES_PER_SECOND;
const int STEP = LAMP_STEP;
const int SECOND = static_cast<int>(LAMPS[1].greenFrom);
const int FANFARE = static_cast<int>(FANFARE_CHARGE);

std::string n(long value) { return std::to_string(value); }

// Greens of holding at the launcher's 1000 ms to reach CHARGE.
long greensFor(int charge) { return (charge + PACE - 1) / PACE; }

// The seconds of B held in green at the modelled pace to reach CHARGE, to a tenth.
std::string secondsFor(std::uint64_t charge) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(charge) / PACE);
    return text;
}

// The seconds until each lamp after the first lights: "3.0, 6.1, ... and 18.2".
std::string climbTimes() {
    std::string times;
    for (int lamp = 1; lamp < LAMP_COUNT; ++lamp) {
        times += (lamp == 1 ? "" : lamp == LAMP_COUNT - 1 ? " and " : ", ") + secondsFor(LAMPS[lamp].greenFrom);
    }
    return times;
}

// Runs of white space as one space, so that a sentence may break across lines.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (!space || (!out.empty() && out.back() != ' ')) {
            out += space ? ' ' : c;
        }
    }
    return out;
}

struct Sentence {
    std::string name;
    std::string file;
    std::string says;
};

std::ostream& operator<<(std::ostream& os, const Sentence& s) { return os << s.name; }

std::vector<Sentence> sentences() {
    return {
        {"readme_rule", "README.md",
         "one more lights every " + n(STEP) + " frames until the seventh, and a fanfare, at " + n(FANFARE) + "."},
        {"readme_round", "README.md",
         "At 1000 ms a green light lasts about " + n(PACE) + " frames, so the second lamp (" + n(SECOND) +
             " frames) takes " + n(greensFor(SECOND)) + " greens of holding, and the fanfare (" + n(FANFARE) + ") " +
             n(greensFor(FANFARE)) + "."},
        {"handheld_readme", "gp2x/README.txt",
         "one more lights every " + n(STEP) + " frames, and at " + n(FANFARE) + ", with the seventh, a fanfare plays."},
        {"menu_entry", "desktop/charge.desktop", "a fanfare plays at " + n(FANFARE) + "\n"},
        {"package", "debian/control", "and a fanfare plays at " + n(FANFARE) + ". Holding F"},
        {"metainfo", "desktop/charge.metainfo.xml.in",
         "One more lamp lights every " + n(STEP) + " frames, and a fanfare plays at " + n(FANFARE) + "."},
        {"manual_page", "desktop/charge.6",
         "one more lights every " + n(STEP) + " frames, and a fanfare plays at " + n(FANFARE) + ", once a climb."},
        {"performance_climb", "docs/performance.md",
         "lamp k lights at " + n(STEP) + " (k - 1) frames and the fanfare plays with lamp " + n(LAMP_COUNT) + ", at " +
             n(FANFARE) + ": at " + n(PACE) + " frames a second after " + climbTimes() + " s of B held in green."},
        {"performance_table", "docs/performance.md",
         "| a climb to the fanfare on the F100 | " + secondsFor(FANFARE_CHARGE) + " s |"},
        {"performance_greens", "docs/performance.md",
         "about " + n(PACE) + " frames of charge per green light, so " + n(greensFor(SECOND)) + " for the second lamp and " +
             n(greensFor(FANFARE)) + " for the fanfare."},
        {"handheld_frames", "docs/handheld.md",
         "draws twelve states (charge 0, " + n(SECOND - 1) + ", " + n(SECOND) + ", " + n(FANFARE - 1) + ", " + n(FANFARE) +
             " and 70000,"},
        {"handheld_fanfare", "docs/handheld.md", "the fanfare plays once a climb to " + n(FANFARE) + " and again"},
        {"handheld_sound", "docs/handheld.md", "`Sound/Fanfare` climbs to " + n(FANFARE) + " twice"},
        // The keys where a player looks: F as well as the handheld's B.
        {"keys_menu_entry", "desktop/charge.desktop", "Comment=Hold F (the handheld's B) while the light is green"},
        {"keys_metainfo_summary", "desktop/charge.metainfo.xml.in",
         "<summary>Hold F, the handheld&apos;s B, while the light is green</summary>"},
        {"keys_metainfo_gamepad", "desktop/charge.metainfo.xml.in", "<control>gamepad</control>"},
        {"keys_package", "debian/control", "Description: hold F (the handheld's B) while the light is green"},
        {"keys_manual_page", "desktop/charge.6", "charge \\- hold F (the handheld\\(aqs B) while the light is green"},
    };
}

class RulesInTexts : public ::testing::TestWithParam<Sentence> {};

TEST_P(RulesInTexts, SayTheFiguresAsTheRulesHaveThem) {
    const Sentence& s = GetParam();
    std::ifstream in(std::string(CHARGE_SOURCE_DIR) + "/" + s.file);
    ASSERT_TRUE(in) << "cannot read " << s.file;
    const std::string text = squeezed(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_NE(text.find(squeezed(s.says)), std::string::npos) << s.file << " does not say: " << s.says;
}

INSTANTIATE_TEST_SUITE_P(Texts, RulesInTexts, ::testing::ValuesIn(sentences()),
                         [](const auto& info) { return info.param.name; });

} // namespace
