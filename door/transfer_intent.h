// KAYSTASH.JNL, the transfers in flight. The bank record and the caller's
// credit in USERS are written at different moments (the bank at the end of
// the dialogue, USERS in the kit's closing), so a transfer is announced in
// an intent record committed to the disk before the bank is written, and
// retired once USERS holds the new credit. Whichever node starts next
// settles a leftover intent from what USERS actually holds.
//
// The file sits beside KAYSTASH.DAT, shared by every node: a flat file of
// 64-byte slots, reused once retired. A door holds a record lock on its slot
// from the announcement to the retirement, and its caller's bank record
// from before the announcement until after it; the locks go with the
// process, so a slot that can be locked and still says pending belongs to a
// door that died, and whoever settles it takes its bank record first.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/byte_image.h"

namespace kaystash {

inline constexpr std::uint16_t intent_record_size = 64;
inline constexpr std::string_view intent_file_name = "KAYSTASH.JNL";

// Little-endian, like the bank. The state byte stands last, so that a write
// cut short (it writes a prefix) never leaves a slot that claims to be
// pending: only a whole record says 'P'.
//   0  4  tag "KSJ1"
//   4  4  bank record index, from 0
//   8  2  USERS record number, from 1
//  10  2  credit before, 12  2  credit after (unsigned)
//  16  4  balance before, 20  4  balance after (signed)
//  24 25  the bank record's name field
//  49 10  zero
//  59  4  CRC-32 of bytes 0 to 58
//  63  1  state: 'P' pending, 'R' retired, 'D' damaged (reported once, kept
//         for the sysop); anything else is a free slot
struct IntentRecord : dorvex::ByteImage<intent_record_size> {
    static constexpr dorvex::TextField tag{0, 4};
    static constexpr dorvex::DwordField bank_index{4};
    static constexpr dorvex::WordField users_record{8};
    static constexpr dorvex::WordField credit_before{10};
    static constexpr dorvex::WordField credit_after{12};
    static constexpr dorvex::DwordField balance_before{16};
    static constexpr dorvex::DwordField balance_after{20};
    static constexpr dorvex::TextField name{24, 25};
    static constexpr dorvex::DwordField check{59};
    static constexpr dorvex::ByteField state{63};
};

inline constexpr std::string_view intent_tag = "KSJ1";
inline constexpr char intent_pending = 'P';
inline constexpr char intent_retired = 'R';
inline constexpr char intent_damaged = 'D';

// One transfer: a bank record and a USERS record, before and after.
struct Transfer {
    std::uint32_t bank_index = 0;
    std::uint16_t users_record = 0;
    std::uint16_t credit_before = 0;
    std::uint16_t credit_after = 0;
    std::int32_t balance_before = 0;
    std::int32_t balance_after = 0;
    std::string_view name;  // the 25-byte name field
};

// The intent image of a transfer, pending, with its check; and back.
IntentRecord intent_image(const Transfer& transfer);
// False when the image is not a whole intent (tag or check wrong).
bool intent_whole(const IntentRecord& image);
Transfer intent_transfer(const IntentRecord& image);

// Claims a free slot, writes the transfer there as pending and commits it;
// the slot stays locked until retire_transfer, which the door runs once the
// kit has written the caller's USERS record. The caller's bank record is
// held meanwhile (find_or_create). No slot to be had after RETRY_COUNT
// searches is the run-time error.
void announce_transfer(const Transfer& transfer);
// The announced slot's lock, locked again (see confirm_record_lock): a lock
// found lost ends the visit through the run-time error, as another node
// may have settled the transfer meanwhile. Nothing when no transfer is in
// flight. The kit runs it with USERS locked, just before the caller's
// record is written.
void confirm_transfer_lock();
// Marks the announced slot retired and lets it go. A failure here is not
// worth the visit: the transfer is complete, and the next start settles it
// again to the same values.
void retire_transfer();
// Settles every pending intent whose door is gone and whose bank record no
// other process holds, each with one line in the caller log; reports a
// damaged one on the local screen and in the log and leaves its bank
// record alone. A record that is held belongs to a live visit of its
// caller, which settles it once it has the record (recover_transfers_of).
void recover_transfers();
// The same for the pending intents of the one bank record this door holds.
void recover_transfers_of(std::uint32_t held_record);
// True when the journal holds a whole pending intent for the bank record:
// a visit of its caller is in its closing, or died in it.
bool transfer_pending_for(std::uint32_t bank_index);

// On the way out of a fatal error: the announced slot let go as it is,
// pending, for the next start to settle.
void drop_transfer();

void init_transfer_intent();

}  // namespace kaystash
