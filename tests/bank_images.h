// KAYSTASH.DAT as the bank's tests build and read it: 64-byte records of a
// name blank-filled to 25 bytes, the balance as a little-endian 32-bit
// word, and 35 reserved bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kit_test {

// A 32-bit word as its four bytes, lowest first.
std::string le32(std::int32_t value);

// One bank record; reserved fills the 35 bytes after the balance.
std::string bank_record(std::string_view name, std::int32_t balance, char reserved = '\0');

// The balance of record number record (from 0) of a bank file's bytes.
std::int32_t balance_in(const std::string& bank, std::size_t record);

}  // namespace kit_test
