#include "tests/bank_images.h"

namespace kit_test {

std::string le32(std::int32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
    return bytes;
}

std::string bank_record(std::string_view name, std::int32_t balance, char reserved)
{
    std::string bytes(name.substr(0, 25));
    bytes.resize(25, ' ');
    return bytes + le32(balance) + std::string(35, reserved);
}

std::int32_t balance_in(const std::string& bank, std::size_t record)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bank.at(record * 64 + 25 + i))) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace kit_test
