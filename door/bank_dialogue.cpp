#include "door/bank_dialogue.h"

#include <limits>

#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/time_limits.h"
#include "kit/input/command_words.h"
#include "kit/input/prompts.h"
#include "kit/input/visit_limits.h"
#include "kit/output/caller_log.h"
#include "kit/output/output_core.h"
#include "kit/support/text_drivers.h"
#include "kit/support/text_file.h"
#include "kit/util/numbers.h"
#include "platform/host/environment.h"

namespace kaystash {

using namespace dorvex;

namespace {

constexpr std::int32_t k_byte_limit = 65535;

// The bank has no settings of its own: the configuration file's first line
// is the kit's. It is read all the same, and a missing file stops the door;
// when the kit's start-up has just read it, once is enough.
void read_configuration()
{
    if (config_file_read) {
        return;
    }
    TextFile config;
    assign_text_file(config, config_file_name);
    reset_text(config);
    check_io();
    BoundedString<255> first_line;
    readln_text(config, first_line);
    check_io();
    close_text(config);
    check_io();
}

void show_menu()
{
    new_line();
    show_line("$YELLOW$Welcome to Kaystash, the Kaystash Door!");
    new_line();
    show_line(concat("$GREEN$   Current K bytes available = $WHITE$", int32_text(kbyte_credit())));
    show_line(concat("$GREEN$   Current K bytes in bank   = $WHITE$", int32_text(bank_record.balance())));
    new_line();
    show_line("$YELLOW$Banking Commands: ");
    show_line("$WHITE$   (D)  $GREEN$Deposit K bytes for later use");
    show_line("$WHITE$   (W)  $GREEN$Withdraw K bytes to use now");
    show_line("$WHITE$   (Q)  $GREEN$Return to BBS");
    new_line();
    while (!disconnect_caller && stacked_commands.empty()) {
        show_time_prompt(true);
        show_text("$YELLOW$Command? ");
        read_answer(0);
        new_line();
    }
}

// The amount the caller asked for, at most up_to; 0 when the answer is
// empty, not a number or not positive.
std::int32_t read_amount(std::int32_t up_to)
{
    read_input();
    if (input_line.empty() || input_line[0] < '0' || input_line[0] > '9') {
        return 0;
    }
    std::int32_t amount = 0;
    const bool converted = decimal_int32(input_line, amount);
    if (amount > up_to) {
        amount = up_to;
    }
    if (!converted || amount <= 0) {
        return 0;
    }
    return amount;
}

// Once USERS holds the credit the visit leaves: its transfer retired, then
// the caller's record let go, so that the next visit of the caller, on any
// node, finds the bank and USERS in step.
// Just before the closing writes USERS, with its record locked: the
// visit's locks on the caller's bank record and on the transfer in flight
// must still hold, or another machine may have taken them (a network file
// system's server lets a cut-off machine's locks go) and the credit is no
// longer this visit's to write.
void visit_writing()
{
    confirm_record_lock();
    confirm_transfer_lock();
}

void visit_written()
{
    retire_transfer();
    release_bank_record();
}

// Finds the caller's record and holds it for the visit. False when another
// node holds it past the wait: the caller is told, and nothing is changed.
bool find_caller()
{
    // The name by its token: a caller's value never goes into a text that
    // is scanned for macros.
    show_text("$YELLOW$Searching for $NAME$ in KAYSTASH file ...");
    switch (find_or_create(pcbsys.text(PcbSysRecord::full_name))) {
    case BankVisit::found:
        put_line(" Found!");
        break;
    case BankVisit::created:
        put_line(" Not found!");
        put_line("A new KAYSTASH record will now be created...");
        break;
    case BankVisit::in_use:
        if (wait_for_record(user_name, transfer_pending_for)) {
            put_line(" Found!");
            break;
        }
        new_line();
        log_message("Kaystash: your bank is in use on another node", true);
        // This visit's credit may be stale: another node's closing writes
        // the caller's credit, and this one must leave it alone.
        write_credit_on_exit = false;
        return false;
    }
    user_record_writing_hook = visit_writing;
    user_record_written_hook = visit_written;
    // A transfer of this record left by a visit that died, which no node
    // could settle while the record was held, is settled before the record
    // is used; both the record and the credit are then read as they stand
    // now that no other node can change them.
    recover_transfers_of(bank_position - 1);
    read_bank_record_at(bank_position - 1, bank_record);
    set_kbyte_credit(stored_kbyte_credit());
    return true;
}

}  // namespace

void bank_dialogue()
{
    read_configuration();
    stacked_commands = platform::env_value("PCBDOOR").value_or("");
    open_bank_file();
    recover_transfers();
    if (!find_caller()) {
        close_bank_file();
        return;
    }
    const std::int32_t balance_before = bank_record.balance();
    const std::uint16_t credit_before = kbyte_credit();
    for (;;) {
        if (stacked_commands.empty()) {
            show_menu();
        }
        if (disconnect_caller) {
            break;
        }
        read_input();
        if (!input_line.empty()) {
            switch (input_line[0]) {
            case 'D':
                deposit();
                break;
            case 'W':
                withdraw();
                break;
            case 'Q':
                break;
            default:
                put_line("What?  Please re-enter command!");
                break;
            }
        }
        // input_line is the word read last, which may be the answer to an
        // amount prompt: Q there ends the dialogue as well.
        if ((!input_line.empty() && input_line[0] == 'Q') || disconnect_caller) {
            break;
        }
    }
    // A transfer is announced on the disk before the bank changes, and
    // retired once the closing has written USERS: a crash in between is
    // settled by the next start, from what USERS then holds. A visit that
    // moved nothing writes nothing.
    if (bank_record.balance() != balance_before) {
        confirm_record_lock();  // a lock lost during the visit: nothing is announced or written
        announce_transfer(Transfer{bank_position - 1, pcbsys.uint16(PcbSysRecord::user_record), credit_before,
                                   kbyte_credit(), balance_before, bank_record.balance(),
                                   bank_record.text(BankRecord::name)});
        write_bank_record();
    }
    close_bank_file();
}

void deposit()
{
    const std::int32_t available = kbyte_credit();
    if (available == 0) {
        put_line("No K Bytes available to deposit!");
        return;
    }
    if (stacked_commands.empty()) {
        prompt_for(concat("K Bytes to deposit, up to ", int32_text(available), ": "), "(Enter)=none? ");
    }
    std::int32_t amount = read_amount(available);
    // A balance that cannot grow further (an edited bank file) takes only
    // what fits, so that no K bytes are lost to a wrapped number.
    amount = std::min(amount, std::numeric_limits<std::int32_t>::max() - std::max(bank_record.balance(), 0));
    if (amount <= 0) {
        return;
    }
    bank_record.set_balance(bank_record.balance() + amount);
    set_kbyte_credit(static_cast<std::uint16_t>(available - amount));
    log_message(concat("Kaystash Deposit: ", int32_text(amount), ", Balance: ", int32_text(bank_record.balance())),
                true);
}

void withdraw()
{
    std::int32_t room = k_byte_limit - static_cast<std::int32_t>(kbyte_credit());
    if (room > bank_record.balance()) {
        room = bank_record.balance();
    }
    if (room == 0) {
        put_line("No K bytes available to withdraw!");
        return;
    }
    // A negative room (a balance below zero) would offer a withdrawal the
    // credit cannot take.
    if (room < 0) {
        put_line("You are already at the K byte limit!");
        return;
    }
    if (stacked_commands.empty()) {
        prompt_for(concat("K Bytes to withdraw, up to ", int32_text(room), ": "), "(Enter)=none? ");
    }
    const std::int32_t amount = read_amount(room);
    if (amount <= 0) {
        return;
    }
    bank_record.set_balance(bank_record.balance() - amount);
    set_kbyte_credit(static_cast<std::uint16_t>(kbyte_credit() + amount));
    log_message(
        concat("Kaystash Withdrawal: ", int32_text(amount), ", Balance: ", int32_text(bank_record.balance())), true);
}

}  // namespace kaystash
