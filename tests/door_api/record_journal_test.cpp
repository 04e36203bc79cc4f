#include "kit/door/record_journal.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "kit/board/pcboard_dat.h"
#include "kit/support/dos_calls.h"
#include "kit/util/byte_image.h"
#include "kit/util/heap_text.h"
#include "platform/dos/dos_files.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

// A voting booth's two files: each voter's choice, and the tally of each
// choice. A vote changes a voter and a tally together.
struct Voter : ByteImage<26> {
    static constexpr TextField name{0, 25};
    static constexpr ByteField choice{25};
};
struct Tally : ByteImage<4> {
    static constexpr DwordField votes{0};
};

class Journals : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        retry_count = 1;
        savestr(caller_log_file, "CALLER");
        write_file("CALLER", "");
        RecordFile<Voter> voters("VOTERS.DAT");
        RecordFile<Tally> tallies("TALLY.DAT");
        Voter v;
        v.set_text(Voter::name, "JOHN DOE");
        v.set_byte(Voter::choice, ' ');
        (void)voters.append(v);
        (void)tallies.append(Tally{});
        (void)tallies.append(Tally{});
    }

    // JOHN DOE votes for choice B (tally 1).
    static void vote(RecordJournal& journal, RecordFile<Voter>& voters, RecordFile<Tally>& tallies)
    {
        journal.change_together({
            record_change<Voter>(voters, 0, [](Voter& v) { v.set_byte(Voter::choice, 'B'); }),
            record_change<Tally>(tallies, 1, [](Tally& t) { t.set_int32(Tally::votes, t.int32(Tally::votes) + 1); }),
        });
    }
    // A door's vote that fails at the write of the voter, the first record:
    // its announcement is left pending in BOOTH.JNL, neither record changed.
    static void vote_failing_at_the_voter()
    {
        RecordFile<Voter> voters("VOTERS.DAT");
        RecordFile<Tally> tallies("TALLY.DAT");
        RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
        platform::inject_dos_error(platform::DosCall::write, 29, 1, "VOTERS");
        EXPECT_THROW(vote(journal, voters, tallies), DoorFileError);
        platform::clear_dos_faults();
    }
    // What the files hold: the voter's choice and the second tally.
    [[nodiscard]] std::string state() const
    {
        const std::string voters = read_file("VOTERS.DAT");
        const std::string tallies = read_file("TALLY.DAT");
        Tally second;
        std::copy_n(tallies.begin() + 4, 4, second.bytes.begin());
        return std::string(1, voters[25]) + std::to_string(second.int32(Tally::votes));
    }
    [[nodiscard]] std::string log_lines() const { return read_file("CALLER"); }
};

TEST_F(Journals, AChangeWritesEveryRecordAndRetiresItsAnnouncement)
{
    RecordFile<Voter> voters("VOTERS.DAT");
    RecordFile<Tally> tallies("TALLY.DAT");
    RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
    vote(journal, voters, tallies);
    EXPECT_EQ(state(), "B1");
    vote(journal, voters, tallies);
    EXPECT_EQ(state(), "B2");
    const std::string slots = read_file("BOOTH.JNL");
    const std::size_t slot_size = 296 + 8 * 26 + 5;
    ASSERT_EQ(slots.size(), slot_size);  // one slot, used again
    EXPECT_EQ(slots.substr(0, 4), "DVJ1");
    EXPECT_EQ(slots.back(), 'R');
    EXPECT_EQ(log_lines(), "");
}

// A door that dies (here: a failing call) at each instant of a change:
// whoever opens the journal next ends with the change whole or not made,
// never half of it.
TEST_F(Journals, AChangeCutShortAtAnyInstantIsSettledWhole)
{
    struct Case {
        const char* instant;
        void (*fault)();
        const char* after_failure;
        const char* settled;
        int log_lines;
        std::int32_t votes_before = 0;
    };
    const Case cases[] = {
        {"announcement not written", [] { platform::inject_dos_error(platform::DosCall::write, 29, 1, "BOOTH"); },
         " 0", " 0", 0},
        {"announcement not committed", [] { platform::inject_dos_error(platform::DosCall::commit, 29, 1, "BOOTH"); },
         " 0", "B1", 2},
        {"no record written", [] { platform::inject_dos_error(platform::DosCall::write, 29, 1, "VOTERS"); },
         " 0", "B1", 2},
        {"one record written", [] { platform::inject_dos_error(platform::DosCall::write, 29, 1, "TALLY"); },
         "B0", "B1", 1},
        {"a record cut short", [] { platform::inject_short_write(1, 1, "TALLY"); }, "B0", "B256", 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instant);
        std::filesystem::remove(path_of("BOOTH.JNL"));
        write_file("CALLER", "");
        {
            RecordFile<Voter> voters("VOTERS.DAT");
            RecordFile<Tally> tallies("TALLY.DAT");
            voters.update(0, [](Voter& v) { v.set_byte(Voter::choice, ' '); });
            tallies.update(1, [&c](Tally& t) { t.set_int32(Tally::votes, c.votes_before); });
            RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
            c.fault();
            EXPECT_THROW(vote(journal, voters, tallies), DoorFileError);
            platform::clear_dos_faults();
            EXPECT_EQ(state(), c.after_failure);
        }
        // The next door's start.
        RecordFile<Voter> voters("VOTERS.DAT");
        RecordFile<Tally> tallies("TALLY.DAT");
        const RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
        EXPECT_EQ(state(), c.settled);
        const std::string log = log_lines();
        EXPECT_EQ(static_cast<int>(std::count(log.begin(), log.end(), '\n')), c.log_lines) << log;
        if (c.log_lines == 2) {
            EXPECT_NE(log.find("      VOTERS.DAT record 0 completed from BOOTH.JNL"), std::string::npos) << log;
        }
    }
}

TEST_F(Journals, ALiveDoorsChangeAndLaterWritesAreLeftAlone)
{
    vote_failing_at_the_voter();
    // Another node still holds the slot: its change is its own business.
    const platform::DosResult other = platform::dos_open_file("BOOTH.JNL", platform::dos_access_read_write);
    ASSERT_FALSE(other.carry);
    ASSERT_FALSE(platform::dos_lock_region(other.ax, 0, 1, true).carry);
    {
        RecordFile<Voter> voters("VOTERS.DAT");
        RecordFile<Tally> tallies("TALLY.DAT");
        const RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
        EXPECT_EQ(state(), " 0");
    }
    ASSERT_FALSE(platform::dos_close_file(other.ax).carry);

    // The tally was written by another node since: it stays as written.
    {
        RecordFile<Tally> tallies("TALLY.DAT");
        tallies.update(1, [](Tally& t) { t.set_int32(Tally::votes, 7); });
    }
    RecordFile<Voter> voters("VOTERS.DAT");
    RecordFile<Tally> tallies("TALLY.DAT");
    const RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
    EXPECT_EQ(state(), "B7");
    EXPECT_NE(log_lines().find("TALLY.DAT record 1 left as found: written since"), std::string::npos) << log_lines();
    EXPECT_EQ(read_file("BOOTH.JNL").back(), 'R');
}

TEST_F(Journals, ADamagedAnnouncementIsReportedAndKept)
{
    vote_failing_at_the_voter();
    std::string slot = read_file("BOOTH.JNL");
    slot[300] = static_cast<char>(slot[300] ^ 0x55);  // a byte of an image
    write_file("BOOTH.JNL", slot);
    RecordFile<Voter> voters("VOTERS.DAT");
    RecordFile<Tally> tallies("TALLY.DAT");
    RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
    EXPECT_EQ(state(), " 0");
    EXPECT_NE(log_lines().find("BOOTH.JNL slot 1 damaged: not settled"), std::string::npos) << log_lines();
    EXPECT_EQ(read_file("BOOTH.JNL").back(), 'D');
    // The next change takes a slot of its own.
    vote(journal, voters, tallies);
    EXPECT_EQ(state(), "B1");
    EXPECT_EQ(read_file("BOOTH.JNL").size(), 2 * slot.size());
}

TEST_F(Journals, AChangeHoldsOneToFourRecordsOfTheJournalsFiles)
{
    RecordFile<Voter> voters("VOTERS.DAT");
    RecordFile<Tally> tallies("TALLY.DAT");
    RecordFile<Tally> others("OTHER.DAT");
    RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
    const auto none = [](Tally&) {};
    EXPECT_THROW(journal.change_together({}), std::invalid_argument);
    EXPECT_THROW(journal.change_together({record_change<Tally>(others, 0, none)}), std::invalid_argument);
    EXPECT_THROW(journal.change_together({record_change<Tally>(tallies, 0, none), record_change<Tally>(tallies, 0, none)}),
                 std::invalid_argument);
    EXPECT_THROW(journal.change_together({record_change<Tally>(tallies, 0, none), record_change<Tally>(tallies, 1, none),
                                          record_change<Tally>(tallies, 2, none), record_change<Tally>(tallies, 3, none),
                                          record_change<Tally>(tallies, 4, none)}),
                 std::invalid_argument);
    EXPECT_THROW(journal.change_together({record_change<Tally>(tallies, 9, none)}), std::out_of_range);
}

}  // namespace
