// PCBOARD.DAT as any bytes: the configuration reader must take whatever a
// sysop's editor left behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "kit/lifecycle/command_line.h"
#include "kit/lifecycle/pcboard_dat.h"
#include "kit/lifecycle/unit_init.h"
#include "kit/util/program_end.h"
#include "platform/environment.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path board = std::filesystem::temp_directory_path() / "kaystash-fuzz-dat";
    std::filesystem::create_directories(board);
    platform::use_test_platform();
    platform::set_test_env("DOSDRIVE_C", board.string());
    dorvex::set_command_line({"KAYSTASH.CNF", "C:\\"});
    dorvex::init_units();
    {
        std::ofstream out(board / "PCBOARD.DAT", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        dorvex::read_pcboard_dat();
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
