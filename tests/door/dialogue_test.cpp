// The bank's dialogue byte for byte: whole visits in this process, with the
// caller's keys, the sysop's keys and the carrier changing at moments of the
// test clock, and everything the visit left (what the caller received, the
// local screen, the caller log, the bank and the credit) compared with a
// reference in tests/door/dialogue/. The references were captured from the
// dialogue on the kit's own prompts, before it moved onto the door API, so
// they also hold the paths no other test looks at byte for byte: blank
// answers, a non-stop answer, an answer cut short by the sysop, a lost
// line, a refused visit. KAYSTASH_UPDATE_REFERENCE=1 writes them anew.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/kaystash.h"
#include "kit/board/fatal_error.h"
#include "platform/dos/dos_files.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/host/multitasker.h"
#include "platform/line/uart.h"
#include "platform/screen/console.h"
#include "tests/bank_images.h"
#include "tests/board/board_test.h"

namespace {

using kit_test::BoardTest;
using kit_test::balance_in;
using kit_test::bank_record;
using kit_test::PcbSysFields;
using kit_test::UserFields;

// What happens at a moment of the visit.
struct Step {
    std::uint32_t at_ms;  // from the visit's start, on the test clock
    enum class What : std::uint8_t { caller_types, sysop_types, carrier_drops } what;
    std::string keys = {};  // "\0" and a scan code for a sysop's function key
};

Step types(std::uint32_t at_ms, std::string keys) { return {at_ms, Step::What::caller_types, std::move(keys)}; }
Step sysop_presses(std::uint32_t at_ms, std::string keys) { return {at_ms, Step::What::sysop_types, std::move(keys)}; }
Step hangs_up(std::uint32_t at_ms) { return {at_ms, Step::What::carrier_drops, {}}; }

const std::string f2(std::string("\0\x3C", 2));  // the sysop locks the caller out
const std::string f8(std::string("\0\x42", 2));  // the sysop disconnects the caller

struct DialogueVisit {
    const char* name;  // and the reference's file name
    std::vector<Step> steps = {};
    std::optional<std::string> pcbdoor = {};
    std::uint16_t credit = 250;
    std::optional<std::int32_t> balance = 0;  // none: the caller has no record yet
    char graphics = 'N';
    std::int16_t time_allowed = 60;  // from 10:00, and the visit starts at 10:05
    std::vector<Step> before = {};   // keys waiting before the door starts
    bool record_held = false;        // another node holds the caller's record all visit
};

void PrintTo(const DialogueVisit& visit, std::ostream* out) { *out << visit.name; }

const DialogueVisit visits[] = {
    {.name = "deposit_withdraw_quit_in_colour",
     .steps = {types(1000, "d\r"), types(2000, "100\r"), types(3000, "W 30\r"), types(4000, "q\r")},
     .graphics = 'Y'},
    // Enter alone asks again; blanks or a separator alone bring the menu back.
    {.name = "blank_answers",
     .steps = {types(1000, "\r"), types(2000, "   \r"), types(3000, ";\r"), types(4000, "Q\r")}},
    // " NS" ending the answer is cut off (so D asks its amount) and stops paging.
    {.name = "nonstop_answer", .steps = {types(1000, "d ns\r"), types(2000, "50\r"), types(3000, "Q\r")}},
    {.name = "one_line_typed_ahead", .steps = {types(1000, "D 100 W 20 Q\r")}},
    {.name = "quit_at_the_amount", .steps = {types(1000, "W\r"), types(2000, "QUIT\r")}, .balance = 100},
    {.name = "amounts",
     .steps = {types(1000, "D\r"), types(2000, "500\r"), types(3000, "W\r"), types(4000, "12X\r"), types(5000, "W\r"),
               types(6000, "0\r"), types(7000, "W\r"), types(8000, "\r"), types(9000, "D100\r"), types(10000, "X\r"),
               types(11000, "Q\r")},
     .credit = 120},
    {.name = "pcbdoor_carried_out", .pcbdoor = "D 100 Q"},
    {.name = "pcbdoor_lower_case", .steps = {types(1000, "Q\r")}, .pcbdoor = "d 10 q"},
    {.name = "new_caller", .steps = {types(1000, "q\r")}, .balance = std::nullopt},
    {.name = "credit_at_the_limit", .steps = {types(1000, "W\r"), types(2000, "Q\r")}, .credit = 65535, .balance = 10},
    {.name = "balance_below_zero", .steps = {types(1000, "W\r"), types(2000, "Q\r")}, .credit = 100, .balance = -5},
    {.name = "no_credit_to_deposit", .steps = {types(1000, "D\r"), types(2000, "Q\r")}, .credit = 0},
    // The line is lost while the caller types the amount: nothing moves.
    {.name = "carrier_lost_at_the_amount", .steps = {types(1000, "D\r"), types(2000, "5"), hangs_up(3000)}},
    // The sysop's F8 while the caller has typed 50 but not Enter: the board's
    // prompts take the answer as it stands, and the deposit is made.
    {.name = "sysop_disconnects_at_the_amount",
     .steps = {types(1000, "D\r"), types(2000, "50"), sysop_presses(3000, f8)}},
    // The sysop's F2 before the first line: the menu still shows, nothing is
    // asked.
    {.name = "locked_out_before_the_menu", .before = {sysop_presses(0, f2)}},
    {.name = "inactivity_at_the_command"},
    // Two minutes left: the time runs out while the amount is being typed.
    {.name = "time_up_at_the_amount", .steps = {types(1000, "D\r"), types(2000, "7")}, .time_allowed = 7},
    {.name = "record_held_by_another_node", .pcbdoor = "D 100 Q", .record_held = true},
};

// The bytes as readable text: control bytes, DEL and the upper half as
// \xNN, ESC as \e, CR as \r and LF as \n with the line broken after it.
std::string escaped(const std::string& bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\x1b') {
            text += "\\e";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 15];
        } else {
            text += c;
        }
    }
    return text;
}

std::vector<Step> due_steps;
std::int64_t visit_start_ms = 0;

void take_steps(std::vector<Step>& steps, std::int64_t now_ms)
{
    std::vector<Step> ready;
    for (auto it = steps.begin(); it != steps.end();) {
        if (visit_start_ms + it->at_ms <= now_ms) {
            ready.push_back(std::move(*it));
            it = steps.erase(it);
        } else {
            ++it;
        }
    }
    for (const Step& step : ready) {
        switch (step.what) {
        case Step::What::caller_types:
            platform::sim_feed(step.keys);
            break;
        case Step::What::sysop_types:
            platform::test_push_keys(step.keys);
            break;
        case Step::What::carrier_drops:
            platform::sim_set_dcd(false);
            break;
        }
    }
}

class Dialogue : public BoardTest, public ::testing::WithParamInterface<DialogueVisit> {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        put_pcboard_dat({{89, "3"}});  // three minutes without a key end the visit
        write_file("PCB/MAIN/CALLER", "");
        write_file("KAYSTASH.CNF", "BIOS\r\n");
        platform::set_test_clock({.year = 1992, .month = 4, .day = 7, .hour = 10, .minute = 5});
    }
    void TearDown() override
    {
        platform::set_before_wait_hook(nullptr);
        due_steps.clear();
        BoardTest::TearDown();
    }

    // Everything the visit left, as the reference holds it.
    [[nodiscard]] std::string outcome(int exit_code, const std::string& sent) const
    {
        const std::string bank = read_file("KAYSTASH.DAT");
        const std::string users = read_file("PCB/MAIN/USERS");
        std::string balances;
        for (std::size_t record = 0; (record + 1) * 64 <= bank.size(); ++record) {
            balances += " " + std::to_string(balance_in(bank, record));
        }
        const unsigned credit = static_cast<unsigned char>(users.at(796)) |
                                (static_cast<unsigned>(static_cast<unsigned char>(users.at(797))) << 8);
        return "==== exit code\n" + std::to_string(exit_code) + "\n" +       //
               "==== balances in KAYSTASH.DAT, credit in USERS\n" + balances + ", " + std::to_string(credit) + "\n" +
               "==== sent to the caller\n" + escaped(sent) + "\n" +          //
               "==== the local screen\n" + escaped(screen_text()) + "\n" +  //
               "==== the caller log\n" + escaped(caller_log()) + "\n";
    }
};

std::filesystem::path reference_of(const char* name)
{
    return std::filesystem::path(KAYSTASH_DIALOGUE_REFERENCES) / name;
}

TEST_P(Dialogue, EveryByteAsTheReferenceHasIt)
{
    const DialogueVisit& visit = GetParam();
    put_pcbsys(PcbSysFields{.graphics = visit.graphics, .time_allowed = visit.time_allowed});
    put_users({UserFields{.name = "SYSOP"}, UserFields{.kbyte_credit = visit.credit}});
    if (visit.balance) {
        write_file("KAYSTASH.DAT", bank_record("JOHN DOE", *visit.balance));
    }
    std::int16_t held = -1;
    if (visit.record_held) {
        const platform::DosResult opened = platform::dos_open_file("KAYSTASH.DAT", platform::dos_access_read_write);
        ASSERT_FALSE(opened.carry);
        ASSERT_FALSE(platform::dos_lock_region(opened.ax, 0, 64, true).carry);
        held = static_cast<std::int16_t>(opened.ax);
    }
    if (visit.pcbdoor) {
        platform::set_test_env("PCBDOOR", *visit.pcbdoor);
    } else {
        platform::unset_test_env("PCBDOOR");
    }
    restart_units();
    simulate_caller_on_com1();
    platform::sim_set_dcd(true);
    platform::console_clear_window();
    for (const Step& step : visit.before) {
        platform::test_push_keys(step.keys);
    }
    due_steps = visit.steps;
    visit_start_ms = platform::test_clock_ms();
    platform::set_before_wait_hook([] { take_steps(due_steps, platform::test_clock_ms()); });

    const int exit_code = dorvex::run_program(kaystash::main_routine);
    platform::set_before_wait_hook(nullptr);
    if (held >= 0) {
        (void)platform::dos_close_file(static_cast<std::uint16_t>(held));
    }
    const std::string got = outcome(exit_code, platform::sim_take_sent());

    const std::filesystem::path reference = reference_of(visit.name);
    if (std::getenv("KAYSTASH_UPDATE_REFERENCE") != nullptr &&
        std::string_view(std::getenv("KAYSTASH_UPDATE_REFERENCE")) == "1") {
        std::ofstream(reference, std::ios::binary | std::ios::trunc) << got;
    }
    std::ifstream in(reference, std::ios::binary);
    ASSERT_TRUE(in) << "no reference " << reference << " (KAYSTASH_UPDATE_REFERENCE=1 writes it)";
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(due_steps.empty()) << "the visit ended before all of its steps";
}

INSTANTIATE_TEST_SUITE_P(Bank, Dialogue, ::testing::ValuesIn(visits),
                         [](const ::testing::TestParamInfo<DialogueVisit>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
