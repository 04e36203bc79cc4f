// The voting booth, a door with data of its own: each caller votes once
// (and may change the vote), and everyone sees the results. The votes live
// in two files of the door's directory that every node of the board
// shares: VOTES.DAT, a record per voter, and TALLY.DAT, one record of
// counts. A vote changes a voter's record and the counts together through
// the journal BOOTH.JNL, so that a door killed mid-vote never leaves a vote
// counted twice or not at all.
#include <dorvex/dorvex.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

struct Choice {
    char key;
    const char* name;
};
constexpr std::array<Choice, 3> choices = {{{'T', "Tea"}, {'C', "Coffee"}, {'O', "Cocoa"}}};

// VOTES.DAT: the caller's name as PCBoard has it, blank-filled, and the key
// of the choice (a blank before the first vote).
struct Voter : dorvex::ByteImage<32> {
    static constexpr dorvex::TextField name{0, 25};
    static constexpr dorvex::ByteField choice{25};
};

// TALLY.DAT: one record, the votes for each choice, 32-bit little-endian.
struct Tally : dorvex::ByteImage<16> {
    static constexpr dorvex::DwordField votes(std::size_t choice) { return {4 * choice}; }
};

std::size_t choice_index(char key)
{
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].key == key) {
            return i;
        }
    }
    return choices.size();
}

void show_results(dorvex::RecordFile<Tally>& tallies)
{
    const Tally tally = tallies.read(0);
    dorvex::Listing listing;
    listing.show("$YELLOW$The votes so far:");
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const std::int32_t votes = tally.int32(Tally::votes(i));
        const std::string bar(static_cast<std::size_t>(votes > 40 ? 40 : votes), '#');
        if (!listing.show("$GREEN$  " + std::string(choices[i].name) + std::string(8 - std::string(choices[i].name).size(), ' ') +
                          "$WHITE$" + std::to_string(votes) + " " + bar)) {
            return;
        }
    }
}

void booth()
{
    dorvex::RecordFile<Voter> voters("VOTES.DAT");
    dorvex::RecordFile<Tally> tallies("TALLY.DAT");
    // Opening the journal first completes any vote a door left unfinished.
    dorvex::RecordJournal journal("BOOTH.JNL", {&voters.records(), &tallies.records()});
    (void)tallies.find_or_append([](const Tally&) { return true; }, Tally{});

    const dorvex::Visit caller = dorvex::visit();
    Voter fresh;
    fresh.set_text(Voter::name, caller.name);
    fresh.set_byte(Voter::choice, ' ');
    const std::uint32_t me = voters.find_or_append(
        [&fresh](const Voter& v) { return v.text(Voter::name) == fresh.text(Voter::name); }, fresh);

    dorvex::show("$YELLOW$Welcome to the voting booth, @FIRST@!");
    for (;;) {
        dorvex::say("");
        const char command = dorvex::menu("Tea, coffee or cocoa?",
                                          {{'V', "Vote"}, {'R', "See the results"}, {'Q', "Back to the board"}});
        if (command == 'Q') {
            return;
        }
        if (command == 'R') {
            show_results(tallies);
            continue;
        }
        const char vote = dorvex::menu("Your vote:", {{'T', "Tea"}, {'C', "Coffee"}, {'O', "Cocoa"}, {'N', "None"}});
        if (vote == 'N') {
            continue;
        }
        char was = ' ';
        journal.change_together({
            dorvex::record_change<Voter>(voters, me,
                                         [&was, vote](Voter& v) {
                                             was = v.character(Voter::choice);
                                             v.set_byte(Voter::choice, static_cast<std::uint8_t>(vote));
                                         }),
            dorvex::record_change<Tally>(tallies, 0,
                                         [&was, vote](Tally& t) {
                                             if (const std::size_t old = choice_index(was); old < choices.size()) {
                                                 t.set_int32(Tally::votes(old), t.int32(Tally::votes(old)) - 1);
                                             }
                                             const std::size_t now = choice_index(vote);
                                             t.set_int32(Tally::votes(now), t.int32(Tally::votes(now)) + 1);
                                         }),
        });
        const std::string name = choices[choice_index(vote)].name;
        dorvex::say(was == vote ? "Your vote stays " + name + "." : "Counted: " + name + ". Thank you!");
        dorvex::log("Voted for " + name);
    }
}

}  // namespace

int main(int argc, char** argv) { return dorvex::run_door(argc, argv, "Booth", booth); }
