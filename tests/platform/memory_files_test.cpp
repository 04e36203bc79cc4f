// The memory file store against real files: one script of DOS calls runs
// over both, and every call must answer the same, so that fuzz targets on
// the store exercise what the door does on a disk.
#include "platform/testing/memory_files.h"

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_paths.h"
#include "tests/platform/platform_test.h"

namespace {

using platform::DosResult;

enum class Op : std::uint8_t {
    mkdir, open, create, create_new, read, write, seek, close, remove, rename, replace,
    commit, commit_entry, lock, unlock, find, cd, cwd
};

struct Step {
    // NOLINTNEXTLINE(google-explicit-constructor): the script's rows are braced lists
    Step(Op op_, std::string name_ = {}, std::string other_ = {}, int slot_ = 0, std::int64_t number_ = 0,
         std::uint32_t extra_ = 0)
        : op(op_), name(std::move(name_)), other(std::move(other_)), slot(slot_), number(number_), extra(extra_)
    {
    }
    Op op;
    std::string name;       // a DOS name, or the bytes of a write
    std::string other;      // a rename's target
    int slot;               // which handle of the script
    std::int64_t number;    // mode, count, offset or attributes
    std::uint32_t extra;    // seek method, lock length
};

std::string text(const DosResult& r) { return (r.carry ? "error " : "ok ") + std::to_string(r.ax); }

class ScriptRun {
public:
    explicit ScriptRun(bool memory) : memory_(memory) {}

    std::string run(const Step& s)
    {
        const auto n16 = static_cast<std::uint16_t>(s.number);
        switch (s.op) {
        case Op::mkdir:
            if (memory_) {
                return platform::make_memory_directory("C:\\" + s.name) ? "made" : "not made";
            }
            return std::filesystem::create_directory(s.name) ? "made" : "not made";
        case Op::open: return take(s.slot, platform::dos_open_file(s.name, static_cast<std::uint8_t>(s.number)));
        case Op::create: return take(s.slot, platform::dos_create_file(s.name, 0));
        case Op::create_new: return take(s.slot, platform::dos_create_new_file(s.name, 0));
        case Op::read: {
            std::string buffer(n16, '\0');
            const DosResult r = platform::dos_read_file(handle(s.slot), buffer.data(), n16);
            buffer.resize(r.carry ? 0 : r.ax);
            return text(r) + " [" + buffer + "]";
        }
        case Op::write:
            return text(platform::dos_write_file(handle(s.slot), s.name.data(), static_cast<std::uint16_t>(s.name.size())));
        case Op::seek: {
            std::uint32_t position = 0xDEAD;
            const DosResult r = platform::dos_seek_file(handle(s.slot), static_cast<std::int32_t>(s.number),
                                                        static_cast<std::uint8_t>(s.extra), position);
            return text(r) + " at " + std::to_string(position);
        }
        case Op::close: return text(platform::dos_close_file(handle(s.slot)));
        case Op::remove: return text(platform::dos_delete_file(s.name));
        case Op::rename: return text(platform::dos_rename_file(s.name, s.other));
        case Op::replace: return text(platform::dos_replace_file(s.name, s.other));
        case Op::commit: return text(platform::dos_commit_file(handle(s.slot)));
        case Op::commit_entry: return text(platform::dos_commit_entry(s.name));
        case Op::lock:
        case Op::unlock:
            return text(platform::dos_lock_region(handle(s.slot), static_cast<std::uint32_t>(s.number), s.extra,
                                                  s.op == Op::lock));
        case Op::find: return platform::dos_find_first(s.name, n16) ? "found" : "none";
        case Op::cd: return platform::change_directory(s.name) ? "moved" : "stayed";
        case Op::cwd: return platform::current_dos_path();
        }
        return "?";
    }

private:
    std::uint16_t handle(int slot) const { return slot < 0 ? 19 : handles_.at(static_cast<std::size_t>(slot)); }

    std::string take(int slot, const DosResult& r)
    {
        if (!r.carry) {
            handles_.at(static_cast<std::size_t>(slot)) = r.ax;
        }
        return text(r);
    }

    bool memory_;
    std::array<std::uint16_t, 4> handles_{};
};

constexpr std::uint8_t rd = platform::dos_access_read | platform::dos_share_deny_none;
constexpr std::uint8_t wr = platform::dos_access_write | platform::dos_share_deny_none;
constexpr std::uint8_t rw = platform::dos_access_read_write | platform::dos_share_deny_none;

// Slot -1 is a handle that was never opened.
const std::vector<Step> script = {
    {Op::mkdir, "PCB"},
    // Names that do not resolve, or name no regular file.
    {Op::open, "USERS", {}, 0, rw},
    {Op::open, "NOPE\\USERS", {}, 0, rw},
    {Op::open, "Q:\\USERS", {}, 0, rw},
    {Op::open, "", {}, 0, rw},
    {Op::create, ""},
    {Op::create, "NOPE\\USERS"},
    {Op::open, "PCB", {}, 0, rd},
    {Op::open, "C:\\", {}, 0, rw},
    {Op::create, "PCB"},
    {Op::create_new, "pcb"},
    // Writing, seeking, cutting and growing.
    {Op::create, "pcb\\Users", {}, 0},
    {Op::create_new, "PCB\\USERS", {}, 1},
    {Op::write, "HELLO WORLD", {}, 0},
    {Op::seek, {}, {}, 0, 0, 0},
    {Op::read, {}, {}, 0, 5},
    {Op::seek, {}, {}, 0, -6, 1},
    {Op::seek, {}, {}, 0, 3, 1},
    {Op::seek, {}, {}, 0, -2, 2},
    {Op::seek, {}, {}, 0, 0, 3},
    {Op::read, {}, {}, 0, 100},
    {Op::seek, {}, {}, 0, 14, 0},
    {Op::write, "!", {}, 0},
    {Op::seek, {}, {}, 0, 20, 0},
    {Op::write, "", {}, 0},
    {Op::seek, {}, {}, 0, 0, 2},
    {Op::seek, {}, {}, 0, 12, 0},
    {Op::write, "", {}, 0},
    {Op::seek, {}, {}, 0, 0, 2},
    // A second handle sees the first one's bytes; access is checked.
    {Op::open, "C:\\PCB\\USERS", {}, 1, rd},
    {Op::read, {}, {}, 1, 100},
    {Op::write, "X", {}, 1},
    {Op::open, "PCB\\USERS", {}, 2, wr},
    {Op::read, {}, {}, 2, 4},
    {Op::open, "PCB\\USERS", {}, 3, 3},
    // Region locks between handles: a reader's lock is shared.
    {Op::lock, {}, {}, 0, 0, 10},
    {Op::lock, {}, {}, 1, 5, 2},
    {Op::lock, {}, {}, 0, 2, 2},
    {Op::unlock, {}, {}, 0, 0, 4},
    {Op::lock, {}, {}, 1, 0, 4},
    {Op::lock, {}, {}, 1, 4, 2},
    {Op::unlock, {}, {}, 0, 0, 10},
    {Op::lock, {}, {}, 1, 5, 2},
    {Op::lock, {}, {}, 0, 6, 1},
    {Op::lock, {}, {}, 0, 0, 0},
    {Op::close, {}, {}, 1},
    {Op::lock, {}, {}, 0, 6, 1},
    {Op::close, {}, {}, 2},
    // Flushes, and handles that are not open.
    {Op::commit, {}, {}, 0},
    {Op::commit_entry, "PCB\\USERS"},
    {Op::commit_entry, "NOPE\\USERS"},
    {Op::commit, {}, {}, -1},
    {Op::read, {}, {}, -1, 4},
    {Op::close, {}, {}, -1},
    // Renames never replace; replace does, and a file keeps its open handle.
    {Op::rename, "PCB\\USERS", "PCB\\USERS.BAK"},
    {Op::rename, "PCB\\USERS", "PCB\\OTHER"},
    {Op::rename, "", "PCB\\OTHER"},
    {Op::rename, "PCB\\USERS.BAK", ""},
    {Op::rename, "PCB\\USERS.BAK", "NOPE\\OTHER"},
    {Op::rename, "PCB\\USERS.BAK", "pcb\\users.bak"},
    {Op::seek, {}, {}, 0, 0, 0},
    {Op::read, {}, {}, 0, 5},
    {Op::close, {}, {}, 0},
    {Op::create, "PCB\\NEW", {}, 0},
    {Op::write, "NEW", {}, 0},
    {Op::close, {}, {}, 0},
    {Op::rename, "PCB\\NEW", "PCB\\USERS.BAK"},
    {Op::replace, "PCB\\NEW", "pcb\\USERS.BAK"},
    {Op::replace, "PCB\\NEW", "PCB\\USERS.BAK"},
    {Op::open, "PCB\\USERS.BAK", {}, 0, rd},
    {Op::read, {}, {}, 0, 10},
    {Op::close, {}, {}, 0},
    {Op::create, "SPARE", {}, 0},
    {Op::close, {}, {}, 0},
    {Op::replace, "SPARE", "PCB"},
    // Find-first: wildcards in the last part, directories only when asked.
    {Op::find, "PCB\\*.BAK", {}, 0, 0},
    {Op::find, "pcb\\users.?A?", {}, 0, 0},
    {Op::find, "PCB\\*", {}, 0, 0},
    {Op::find, "PCB\\USERS.BAK", {}, 0, 0},
    {Op::find, "C:\\pcb\\users.bak", {}, 0, 0x27},
    {Op::find, "P*", {}, 0, 0},
    {Op::find, "P*", {}, 0, 0x10},
    {Op::find, "PCB", {}, 0, 0},
    {Op::find, "PCB", {}, 0, 0x10},
    {Op::find, "*.*", {}, 0, 0x08},
    {Op::find, "NOPE\\*.*", {}, 0, 0x10},
    {Op::find, "SPARE\\*.*", {}, 0, 0x10},
    {Op::find, "PCB\\", {}, 0, 0x10},
    // Deleting.
    {Op::remove, "PCB\\USERS.BAK"},
    {Op::remove, "PCB\\USERS.BAK"},
    {Op::remove, "PCB"},
    {Op::remove, "NOPE\\X"},
    {Op::remove, ""},
    {Op::find, "PCB\\*.*", {}, 0, 0},
    // The current directory moves relative names.
    {Op::cwd},
    {Op::cd, "NOPE"},
    {Op::cd, "SPARE"},
    {Op::cd, "pcb"},
    {Op::cwd},
    {Op::create, "LOCAL", {}, 0},
    {Op::close, {}, {}, 0},
    {Op::find, "C:\\PCB\\LOCAL", {}, 0, 0},
    {Op::open, "LOCAL\\X", {}, 0, rd},
    {Op::open, "..\\PCB\\.\\LOCAL", {}, 0, rd},
    {Op::close, {}, {}, 0},
    {Op::cd, "..\\.."},
    {Op::cwd},
    {Op::find, "LOCAL", {}, 0, 0},
};

class MemoryFilesTest : public platform_test::PlatformTest {
protected:
    void TearDown() override
    {
        platform::use_memory_files(false);
        PlatformTest::TearDown();
    }
};

TEST_F(MemoryFilesTest, AnswersEveryCallAsRealFilesDo)
{
    std::vector<std::string> on_disk;
    on_disk.reserve(script.size());
    ScriptRun disk(false);
    for (const Step& step : script) {
        on_disk.push_back(disk.run(step));
    }
    platform::reset_dos_files();
    std::filesystem::remove_all(root / "PCB");
    std::filesystem::remove(root / "SPARE");
    platform::use_memory_files(true);
    ScriptRun memory(true);
    for (std::size_t i = 0; i < script.size(); ++i) {
        EXPECT_EQ(memory.run(script[i]), on_disk[i]) << "step " << i << " (" << script[i].name << ")";
    }
    // Nothing of the memory run reached the disk.
    EXPECT_TRUE(std::filesystem::is_empty(root));
}

TEST_F(MemoryFilesTest, BoardFilesGoInAndComeOutWhole)
{
    platform::use_memory_files(true);
    const std::string bytes("USERS\0\x1a\r\n", 9);
    ASSERT_TRUE(platform::put_memory_file("C:\\USERS", bytes));
    EXPECT_EQ(platform::memory_file("c:\\users"), bytes);
    EXPECT_FALSE(platform::put_memory_file("C:\\NOPE\\USERS", bytes));
    EXPECT_EQ(platform::memory_file("C:\\OTHER"), std::nullopt);
    platform::clear_memory_files();
    EXPECT_EQ(platform::memory_file("C:\\USERS"), std::nullopt);
}

}  // namespace
