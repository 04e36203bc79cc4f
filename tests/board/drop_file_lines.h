// Drop files as hosts write them, line by line, for the tests of the
// formats and of start-up under them: each test changes the lines it needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kit_test {

inline std::string lines_of(const std::vector<std::string>& lines, const std::string& end = "\r\n")
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + end;
    }
    return text;
}

inline const std::vector<std::string> door32_lines = {"2", "5", "38400", "Mystic BBS 1.12", "2", "John Doe", "Johnny",
                                               "20", "60", "1", "3"};

// The 52-line DOOR.SYS of a caller on COM2; the short forms are its first lines.
inline std::vector<std::string> door_sys_lines(std::size_t count = 52)
{
    std::vector<std::string> lines = {
        "COM2:", "19200", "8", "4", "38400", "Y", "N", "N", "Y", "John Doe", "Springfield, IL", "217 555-0199",
        "217 555-0100", "SECRET", "20", "42", "04/06/92", "3600", "60", "GR", "40", "Y", "1,2,3", "1", "01/01/99",
        "2", "Z", "3", "17", "0", "9999", "10/22/68", "C:\\PCB\\MAIN", "C:\\PCB\\GEN", "Sysop", "Johnny", "00:30",
        "Y", "N", "Y", "7", "0", "04/01/92", "10:00", "21:15", "10", "0", "64", "512", "A comment", "5", "12"};
    lines.resize(count);
    return lines;
}

inline const std::vector<std::string> dorinfo_lines = {"The Board", "Sam", "Sysop", "COM1", "2400 BAUD,N,8,1", "0",
                                                "JOHN", "DOE", "SPRINGFIELD, IL", "1", "20", "60", "-1"};

inline std::vector<std::string> with(std::vector<std::string> lines, std::size_t n, const std::string& text)
{
    lines.at(n - 1) = text;
    return lines;
}

inline std::vector<std::string> first(const std::vector<std::string>& lines, std::size_t count)
{
    return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count)};
}

}  // namespace kit_test
