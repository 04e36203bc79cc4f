// The caller as PCBoard hands them to a door: PCBOARD.SYS in the node
// directory (the visit: name, speeds, time, the local console's switches)
// and the caller's 400-byte record of the USERS file. Both are read whole
// at start-up, changed in memory by field name, and written back whole.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/serial/com_port.h"  // local_login, which the records set
#include "kit/util/bounded_string.h"
#include "kit/util/byte_image.h"

namespace dorvex {

// The first 144 bytes of PCBOARD.SYS, plus up to 1000 more carried through
// unchanged. Exactly the counts read are written back, so a 128-byte file
// stays 128 bytes.
struct PcbSysRecord : ByteImage<144> {
    static constexpr TextField display{0, 2};
    static constexpr TextField printer{2, 2};
    static constexpr TextField page_bell{4, 2};
    static constexpr TextField caller_alarm{6, 2};
    static constexpr ByteField sysop_flag{8};
    static constexpr TextField error_corrected{9, 2};
    static constexpr ByteField graphics{11};
    static constexpr TextField dte_speed{13, 5};
    static constexpr TextField connect_speed{18, 5};
    static constexpr WordField user_record{23};
    static constexpr TextField first_name{25, 15};
    static constexpr WordField logon_minute{52};
    static constexpr WordField minutes_adjust{54};
    static constexpr TextField logon_time{56, 5};
    static constexpr WordField time_allowed{61};
    static constexpr WordField kbytes_allowed{63};
    static constexpr ByteField conference_byte{65};
    static constexpr WordField event_minutes{76};
    static constexpr WordField credit_minutes{78};
    static constexpr TextField language{80, 4};
    static constexpr TextField full_name{84, 25};
    static constexpr WordField minutes_left{109};
    static constexpr WordField conference_number{142};

    std::array<std::uint8_t, 1000> extension{};
    std::uint16_t bytes_read = 0;
    std::uint16_t extension_read = 0;
};

// The shortest PCBOARD.SYS a door is handed: shorter is the fatal error
// "PCBOARD.SYS is too short".
inline constexpr std::uint16_t pcbsys_shortest = 128;

inline constexpr std::uint16_t user_record_size = 400;

struct UserRecord : ByteImage<user_record_size> {
    static constexpr TextField name{0, 25};
    static constexpr TextField city{25, 24};
    static constexpr TextField password{49, 12};
    static constexpr TextField data_phone{61, 13};
    static constexpr TextField home_phone{74, 13};
    static constexpr TextField last_date_on{87, 6};
    static constexpr TextField last_time_on{93, 5};
    static constexpr ByteField expert{98};
    static constexpr TextField last_scan_date{101, 6};
    static constexpr ByteField security{107};
    static constexpr WordField times_on{108};
    static constexpr ByteField page_length{110};
    static constexpr WordField uploads{111};
    static constexpr WordField downloads{113};
    static constexpr MbfDoubleField bytes_today{115};
    static constexpr TextField comment1{123, 30};
    static constexpr TextField comment2{153, 30};
    static constexpr WordField minutes_today{183};
    static constexpr TextField expiry_date{185, 6};
    static constexpr ByteField expired_security{191};
    static constexpr ByteField last_conference{192};
    static constexpr MbfDoubleField total_downloaded{208};
    static constexpr MbfDoubleField total_uploaded{216};
    static constexpr ByteField conf_byte{393};
    static constexpr ByteField mail_number{394};
    static constexpr WordField kbyte_credit{396};
    static constexpr WordField last_conference_word{398};
};

extern PcbSysRecord pcbsys;
extern UserRecord caller_record;

// Values derived from the two records.
extern BoundedString<30> user_name;
extern BoundedString<20> first_name;
extern BoundedString<8> connect_speed_text;
extern BoundedString<4> language_text;
extern std::uint16_t security_level;
extern std::uint16_t conference;
extern bool write_users_on_exit;
extern bool write_pcbsys_on_exit;
// False: the caller's record is written back around its credit word, which
// keeps what the file holds. For a door that keeps the credit under a lock
// of its own (the bank, holding its caller's bank record) and did not get
// that lock, so that its copy of the credit may be stale.
extern bool write_credit_on_exit;
// A door that cannot go on without the caller's USERS record (a bank of
// its credit) sets this before kit_start (a door that run_door starts asks
// for it in its StartOptions): under a host's drop file that
// gives no record number, or without PCBDAT, start-up then ends at once
// with a line that says what is missing.
extern bool users_record_required;
// caller_record holds the caller's USERS record (else what a host's drop
// file said of the caller, which nothing writes back).
extern bool users_record_read;
// Run each time the caller's record has been written back and committed to
// the disk: a door whose own files depend on that record (the bank, whose
// transfer is settled only once USERS holds the new credit) registers it.
extern void (*user_record_written_hook)();
// Run with the caller's USERS record locked, just before it is written
// back: a door whose own locks must still hold for that write (the bank's,
// on the transfer in flight) checks them here, and ends the visit when one
// was lost, so that nothing is written.
extern void (*user_record_writing_hook)();

// Reads PCBOARD.SYS from the system directory into pcbsys; a missing or short
// file is fatal.
void read_pcbsys();
// read_pcbsys, the test that a caller is logged in, and the values derived
// from PCBOARD.SYS. Under another host's drop file: that file, read the
// first time only (after a DOS command the visit in memory stands).
void load_caller();
// The caller's USERS record. Under another host's drop file only when
// PCBOARD.DAT names the USERS file and the drop file the record.
// Outside local mode it must be the caller's (check_caller_record with
// the real name the drop file gives).
void read_user_record();
// Two names as PCBoard compares them: a to z as A to Z, trailing blanks
// (and NULs) ignored.
bool same_caller_name(std::string_view a, std::string_view b);
// The USERS record in caller_record must be the caller's: its name is
// compared with caller_name, the caller's real name as the drop file
// (source_file, for the message) gives it. A record number pointing at
// another caller's record would move that caller's credit: it is the
// fatal error "USERS record N is NAME, not CALLER of DROP_FILE", before
// anything is changed.
void check_caller_record(std::string_view caller_name, std::string_view source_file);
// Writes caller_record back at its place in the USERS file (around its
// credit when write_credit_on_exit is false), user_record_writing_hook run
// under the record's lock first, commits it and runs
// user_record_written_hook.
void write_user_record();
// PCBOARD.SYS is replaced as a whole: the image goes to a new file beside it
// (PCBOARD.$$$), which is committed and then renamed over it, so that
// PCBoard never finds it empty or half written.
void write_pcbsys();
// Offsets 9 to 127 blanked (no name, no record number), then written: what
// PCBoard must find after the door logged a lost caller off itself.
void write_pcbsys_blanked();

// The caller's page length, credit and expert mode, read where they are used.
// Without a USERS record the page length is caller_page_length's.
std::uint16_t kbyte_credit();
// The credit as the caller's USERS record holds it now, read through the
// guarded record I/O: for a door that has just taken the lock under which
// its caller's credit changes, as another node may have written it since
// the start-up read the record.
std::uint16_t stored_kbyte_credit();
// Sets the caller's K byte credit in caller_record (written back at the
// closing).
void set_kbyte_credit(std::uint16_t credit);
// The caller's lines per page (0 means no paging).
std::uint8_t page_length();
// The lines a page of the caller's may hold, for a door that lays out its
// own pages: the caller's record's page length; where it has none (0), the
// rows of the caller's window less the prompt's; where nobody said, 23.
std::uint8_t caller_page_length();
inline constexpr std::uint8_t default_page_length = 23;
// True when the caller chose expert mode (fewer prompts and pauses).
bool expert_mode();

// Unit initialisation: PCBOARD.SYS as 144 blanks with "-1" at 0, "19200" at
// 13 and "Local" at 18 (what local mode starts from); USERS all zeros.
void init_caller_records();

}  // namespace dorvex
