// PCBOARD.SYS and the USERS file as any bytes: the first input byte splits
// the rest between the two files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "kit/lifecycle/caller_records.h"
#include "kit/lifecycle/command_line.h"
#include "kit/lifecycle/pcboard_dat.h"
#include "kit/lifecycle/unit_init.h"
#include "kit/util/heap_text.h"
#include "kit/util/program_end.h"
#include "platform/environment.h"
#include "platform/platform.h"

namespace {

void write(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path board = std::filesystem::temp_directory_path() / "kaystash-fuzz-sys";
    std::filesystem::create_directories(board);
    if (size == 0) {
        return 0;
    }
    const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>(data[0]) * 8, size - 1);
    platform::use_test_platform();
    platform::set_test_env("DOSDRIVE_C", board.string());
    dorvex::set_command_line({"KAYSTASH.CNF", "C:\\", data[0] % 2 == 0 ? "-" : "G"});
    dorvex::init_units();
    write(board / "PCBOARD.SYS", data + 1, split);
    write(board / "USERS", data + 1 + split, size - 1 - split);
    dorvex::savestr(dorvex::users_file, "C:\\USERS");
    try {
        dorvex::load_caller();
        dorvex::read_user_record();
        dorvex::write_user_record();
        dorvex::write_pcbsys_blanked();
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
