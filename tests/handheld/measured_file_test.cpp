// charge-measure's file on the emulated GP2X's card, the emulator killed as a switch-off ends a
// handheld: killed as soon as the serial console says the file was written, the card holds it
// whole and its FAT is clean; killed after any one of the guest's writes to the card on the way
// there, it holds the earlier run's file or none, never a part of one. The card is kept
// (--keep-card) and read as a computer reads an owner's card, with mtools and fsck.vfat. The writes
// are cut by QEMU's blkdebug (--card-takes N: the card takes the guest's first N writes and fails
// the rest), so where a run is cut is counted in the guest's own writes, not in the host's time.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulated_handheld.h"

namespace {

const char MEASURED_PATH[] = "/charge/charge-measured.txt";
const char TEMPORARY_PATH[] = "/charge/charge-measured.txt.new";
// The console's line once the file is written: the card's mount point is the kernel's own.
const char WROTE[] = "charge-measure: wrote [^\r\n]*/charge/charge-measured\\.txt";
// An earlier run's file, every key as charge-measure writes it.
const char EARLIER[] = "frames_per_second = 1.00\nscreen_copy_ms = 9.000\nmemory_blit_ms = 9.000\n"
                       "memory_fill_ms = 9.000\nmemtimex0 = 0x7777\nmemtimex1 = 0x07F2\nmemcfgx = 0x001A\n"
                       "fclk_hz = 199065600\nkernel = an earlier run\nmodel = F100\nfirmware = unknown\nemulated = yes\n";
// The measurement's own 30 seconds, the boot and the emulator's pace on a loaded machine.
constexpr milliseconds MEASURED(150000);
// No card of the handheld's takes this many writes for one file: a sweep that reaches it is wrong.
constexpr int MOST_WRITES = 60;

// The keys of a file's lines in order; nothing where a line is not "key = value" or the last is cut.
std::optional<std::vector<std::string>> keysOf(const std::string& text) {
    if (text.empty() || text.back() != '\n') {
        return std::nullopt;
    }
    std::vector<std::string> keys;
    std::istringstream lines(text);
    std::string line;
    static const std::regex pair("([a-z0-9_]+) = .+");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, pair)) {
            return std::nullopt;
        }
        keys.push_back(m[1]);
    }
    return keys;
}

// What fsck.vfat -n says of the card's FAT file system, its partition copied out; clean when it
// ends with 0 and says nothing but its version and its summary.
struct FsckReport {
    bool clean = false;
    std::string said;
};

FsckReport fsckTheCard(const std::string& card) {
    FsckReport report;
    const std::optional<std::uint64_t> start = partitionStart(card);
    if (!start) {
        report.said = "no partition table on " + card;
        return report;
    }
    TempDir dir;
    const std::string partition = dir.path() + "/partition.img";
    {
        std::ifstream in(card, std::ios::binary);
        std::ofstream out(partition, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(*start));
        out << in.rdbuf();
    }
    FILE* fsck = popen(("fsck.vfat -n '" + partition + "' 2>&1").c_str(), "r");
    if (!fsck) {
        report.said = "fsck.vfat could not be started";
        return report;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, fsck)) {
        report.said += buffer;
    }
    const int status = pclose(fsck);
    std::istringstream lines(report.said);
    std::string line;
    static const std::regex quiet("fsck\\.fat [0-9.]+ \\(.*\\)|.*: [0-9]+ files, [0-9]+/[0-9]+ clusters");
    report.clean = status == 0;
    while (std::getline(lines, line)) {
        report.clean = report.clean && std::regex_match(line, quiet);
    }
    return report;
}

// A copy of the made GP2X card, as an owner's: with an earlier run's file on it, or none.
std::string ownersCard(const TempDir& dir, bool withEarlier) {
    const std::string card = dir.path() + "/card.img";
    {
        std::ifstream in(madeCard("gp2x"), std::ios::binary);
        std::ofstream out(card, std::ios::binary);
        out << in.rdbuf();
    }
    if (withEarlier) {
        const std::string earlier = dir.path() + "/earlier.txt";
        std::ofstream(earlier) << EARLIER;
        const std::string command = "MTOOLS_SKIP_CHECK=1 mcopy -o -i '" + card + "@@" +
                                    std::to_string(partitionStart(card).value_or(0)) + "' '" + earlier + "' '::" +
                                    MEASURED_PATH + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    return card;
}


Boot measuring(const Machine& m, const std::string& card) {
    Boot how = bootOn(m);
    how.launcher = "charge-measure.gpe";
    how.keptCard = card;
    how.sound = false;
    return how;
}

// One boot of the measurement on a card of its own, switched off once the console says it wrote.
struct MeasuringBoot {
    Machine machine;
    bool earlier;                  // the card holds an earlier run's file
    std::optional<int> cardTakes;  // --card-takes
    std::unique_ptr<TempDir> dir;
    std::string card;
    std::unique_ptr<EmulatedHandheld> handheld;
    bool written = false;

    void start() {
        dir = std::make_unique<TempDir>();
        card = ownersCard(*dir, earlier);
        Boot how = measuring(machine, card);
        how.cardTakes = cardTakes;
        handheld = std::make_unique<EmulatedHandheld>(how);
    }
    bool began() const { return handheld->console().find("charge-measure: measuring") != std::string::npos; }
};

// Boots every run at once, waits for each console to say the file was written and switches that
// emulator off at that moment. A word to each monitor every poll: the GP2X board's guest can stall
// with its interrupts masked until its monitor hears from someone (the other tests' screendumps hide
// it), which these boots, reading no screen, would otherwise meet. A boot that has not said so in
// time (seen: stalled in the kernel's delay loop, four boots at once on a loaded machine) is booted
// again, once, and said: a save that never ends fails both. How many were.
int switchOffOnceWritten(std::vector<MeasuringBoot>& runs) {
    static const std::regex wrote(std::string(WROTE) + "\\r?\\n");
    int again = 0;
    for (MeasuringBoot& r : runs) {
        r.start();
    }
    for (int round = 0; round < 2; ++round) {
        const auto end = Clock::now() + MEASURED;
        auto waiting = [&] { return std::any_of(runs.begin(), runs.end(), [](const MeasuringBoot& r) { return !r.written; }); };
        while (Clock::now() < end && waiting()) {
            for (MeasuringBoot& r : runs) {
                if (!r.written && std::regex_search(r.handheld->console(), wrote)) {
                    r.handheld->switchOff();
                    r.written = true;
                } else if (!r.written) {
                    r.handheld->monitor("info status");
                }
            }
            std::this_thread::sleep_for(POLL);
        }
        bool restarted = false;
        for (MeasuringBoot& r : runs) {
            if (round == 0 && !r.written) {
                std::printf("the boot%s stalled %s; booting it again\n",
                            r.cardTakes ? (" taking " + std::to_string(*r.cardTakes) + " writes").c_str() : "",
                            r.began() ? "while measuring" : "before the measurement began");
                r.start();
                restarted = true;
                ++again;
            }
        }
        if (!restarted) {
            break;
        }
    }
    return again;
}

// Each GP2X machine: its kernel's FAT and SD driver under the file's writes.
class KilledOnceWritten : public OnTheCasesBoard<BoardCase> {};

// An owner's first run: switched off the moment it says so, the file is on the card whole, nothing
// of its temporary name is left, and fsck finds nothing to mend.
TEST_P(KilledOnceWritten, TheCardHoldsTheFileWholeAndItsFatClean) {
    std::vector<MeasuringBoot> runs(1);
    runs[0].machine = GetParam().machine;
    runs[0].earlier = false;
    switchOffOnceWritten(runs);
    const MeasuringBoot& run = runs[0];
    ASSERT_TRUE(run.written) << run.handheld->console();
    const std::optional<std::string> file = fileOnTheCard(run.card, "gp2x", MEASURED_PATH);
    ASSERT_TRUE(file.has_value()) << "no " << MEASURED_PATH << " on the card; console:\n" << run.handheld->console();
    EXPECT_EQ(keysOf(*file), keysOf(EARLIER)) << "not a whole file:\n" << *file;
    EXPECT_FALSE(fileOnTheCard(run.card, "gp2x", TEMPORARY_PATH).has_value()) << TEMPORARY_PATH << " is left on the card";
    const FsckReport fsck = fsckTheCard(run.card);
    EXPECT_TRUE(fsck.clean) << "fsck.vfat -n on the card's partition:\n" << fsck.said;
    std::printf("report: on %s, killed once it said it wrote the file: %zu bytes on the card, %s, fsck %s\n",
                GetParam().name, file->size(), keysOf(*file) == keysOf(EARLIER) ? "whole" : "not whole",
                fsck.clean ? "clean" : "not clean");
}

INSTANTIATE_TEST_SUITE_P(Machines, KilledOnceWritten,
                         ::testing::Values(BoardCase{"f100_open2x", F100_OPEN2X}, BoardCase{"f200_open2x", F200_OPEN2X},
                                           BoardCase{"f100_maker", F100_MAKER}),
                         [](const auto& info) { return std::string(info.param.name); });

class KilledOnTheWay : public Gp2xBoard {};

// What a cut card holds at charge-measured.txt.
std::string outcomeOn(const std::string& card, std::string& text) {
    const std::optional<std::string> file = fileOnTheCard(card, "gp2x", MEASURED_PATH);
    text = file.value_or("");
    if (!file) {
        return "none";
    }
    if (*file == EARLIER) {
        return "earlier";
    }
    return keysOf(*file) == keysOf(EARLIER) ? "new" : "torn";
}

// Over an earlier run's file: a boot for each count of the guest's writes the card takes, from none
// up to the first boot that loses none, a few at once. Each holds the earlier file, none, or the new
// one whole; the first the earlier one, and the last the new one.
TEST_F(KilledOnTheWay, AfterAnyOfItsWritesTheCardHoldsTheEarlierFileOrNoneNeverAPart) {
    const int together = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4);
    std::map<int, std::string> outcomes;
    bool lostNone = false;
    int again = 0;
    for (int first = 0; !lostNone && first < MOST_WRITES; first += together) {
        std::vector<MeasuringBoot> runs(together);
        for (int i = 0; i < together; ++i) {
            runs[i].machine = F100_OPEN2X;
            runs[i].earlier = true;
            runs[i].cardTakes = first + i;
        }
        again += switchOffOnceWritten(runs);
        for (const MeasuringBoot& run : runs) {
            const int taken = *run.cardTakes;
            ASSERT_TRUE(run.written) << "the card taking " << taken << " writes:\n" << run.handheld->console();
            const bool cut = run.handheld->qemuLog().find("write error on host side") != std::string::npos;
            std::string text;
            outcomes[taken] = outcomeOn(run.card, text);
            EXPECT_NE(outcomes[taken], "torn") << "the card took " << taken << " of the guest's writes and holds:\n"
                                               << text;
            if (!cut) {
                lostNone = true;
                EXPECT_EQ(outcomes[taken], "new") << "the card took every write and holds:\n" << text;
                const FsckReport fsck = fsckTheCard(run.card);
                EXPECT_TRUE(fsck.clean) << "every write taken; fsck.vfat -n:\n" << fsck.said;
                break;
            }
        }
    }
    ASSERT_TRUE(lostNone) << "no boot took all of the guest's writes within " << MOST_WRITES;
    EXPECT_EQ(outcomes.begin()->second, "earlier") << "the card took no write, yet the earlier file is not there as it was";
    std::string said;
    for (const auto& [taken, outcome] : outcomes) {
        said += (said.empty() ? "" : ", ") + std::to_string(taken) + " " + outcome;
    }
    std::printf("report: on f100_open2x over an earlier file, the card cut after each count of the guest's writes "
                "held: %s (%d at once; %d booted again, stalled)\n", said.c_str(), together, again);
}

} // namespace
