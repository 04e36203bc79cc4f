// The board a whole-program test runs the real door in: a temporary
// directory as drive C: with PCBOARD.SYS, PCBOARD.DAT, USERS and the caller
// log, the door's options, and readers for the files it leaves.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/door_process.h"
#include "tests/bank_images.h"
#include "tests/board_images.h"
#include "tests/host_files.h"

#ifndef KAYSTASH_DOOR
#error "KAYSTASH_DOOR names the door binary"
#endif

namespace e2e_test {

using kit_test::balance_in;
using kit_test::bank_record;
using kit_test::minute_now;
using kit_test::PcbSysFields;
using kit_test::read_all;
using kit_test::UserFields;
using kit_test::write_all;
using platform::testing::DoorOptions;
using platform::testing::DoorProcess;

inline std::uint16_t word_at(const std::string& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

class Door : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        board = std::filesystem::temp_directory_path() / ("kaystash-e2e-" + std::to_string(seed()));
        std::filesystem::create_directories(board);
        write_all(board / "KAYSTASH.CNF", "BIOS\r\n");
        write_all(board / "PCB/PCBOARD.DAT", kit_test::pcboard_dat_text({{89, "0"}}));
        write_all(board / "PCB/MAIN/CALLER", "");
        caller.logon_minute = minute_now();
        caller.connect_speed = caller.dte_speed;  // no 5-second wait for a slower modem at hang-up
        users = {UserFields{.name = "SYSOP", .security = 110, .kbyte_credit = 500},
                 UserFields{.name = "JOHN DOE", .kbyte_credit = 250}};
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(board, ignored);
    }

    void write_board()
    {
        write_all(board / "PCB/PCBOARD.SYS", kit_test::pcbsys_bytes(caller));
        std::string file;
        for (const UserFields& user : users) {
            file += kit_test::user_bytes(user);
        }
        write_all(board / "PCB/MAIN/USERS", file);
    }

    // Node n's folder, NODEn: its own PCBOARD.SYS, PCBOARD.DAT and caller log.
    void make_node(int node, const PcbSysFields& fields) const
    {
        const std::filesystem::path dir = board / ("NODE" + std::to_string(node));
        write_all(dir / "PCBOARD.SYS", kit_test::pcbsys_bytes(fields));
        write_all(dir / "PCBOARD.DAT",
                  kit_test::pcboard_dat_text({{30, "C:\\NODE" + std::to_string(node) + "\\CALLER"}}));
        write_all(dir / "CALLER", "");
    }

    DoorOptions options(std::vector<std::string> arguments = {"KAYSTASH.CNF", "C:\\PCB"})
    {
        DoorOptions o;
        o.program = KAYSTASH_DOOR;
        o.arguments = std::move(arguments);
        o.directory = board.string();
        o.environment = {{"DOSDRIVE_C", board.string()}};
        return o;
    }

    std::string bank() const { return read_all(board / "KAYSTASH.DAT"); }
    std::string users_file() const { return read_all(board / "PCB/MAIN/USERS"); }
    std::uint16_t credit_of(std::size_t record) const { return word_at(users_file(), record * 400 + 396); }
    std::string caller_log() const { return read_all(board / "PCB/MAIN/CALLER"); }

    // A fatal end waits 15 seconds for the sysop; a key on the sysop's
    // terminal once $door.err is written lets the door go at once.
    void press_key_at_the_delay(DoorProcess& door) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(board / "$door.err") && std::chrono::steady_clock::now() < deadline) {
            door.wait_for_sysop("\x01never", 50);
        }
        door.wait_for_sysop("\x01never", 200);
        door.sysop_type("\r");
    }

    struct FatalEnd {
        std::optional<int> exit_code;  // none: still running at the deadline
        std::string door_err;
    };
    // Runs the door at the sysop's terminal through a fatal end.
    FatalEnd run_to_fatal_end(DoorOptions o) const
    {
        o.sysop_terminal = true;
        DoorProcess door(o);
        press_key_at_the_delay(door);
        const std::optional<int> exit_code = door.wait_exit(30000);
        return FatalEnd{exit_code, read_all(board / "$door.err")};
    }

    std::filesystem::path board;
    PcbSysFields caller;
    std::vector<UserFields> users;
};

}  // namespace e2e_test
