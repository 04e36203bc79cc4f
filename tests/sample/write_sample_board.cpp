// Writes the sample board's files under the directory given (sample/).
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/sample/sample_board.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: write_sample_board SAMPLE_DIR\n";
        return 2;
    }
    // Files already in the directory under other names are left alone.
    for (const auto& [name, bytes] : kit_test::sample_board_files()) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / name;
        // An output stream does not create directories, so PCB/MAIN must exist before
        // PCB/MAIN/USERS is opened.
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps each CR LF as written on every host.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout << path.string() << "\n";
    }
    return 0;
}
