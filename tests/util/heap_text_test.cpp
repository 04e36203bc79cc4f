#include "kit/util/heap_text.h"

#include <cstdint>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "kit/support/dos_calls.h"
#include "kit/support/text_file.h"
#include "platform/dos/dos_memory.h"
#include "tests/kit_test.h"

namespace {

std::string diagnostics;

// A text file whose driver keeps what is written, as the diagnostic file.
std::uint16_t keep_written(dorvex::TextFile& file)
{
    diagnostics.append(reinterpret_cast<const char*>(file.buffer), file.buffer_position);
    file.buffer_position = 0;
    return 0;
}

class HeapTexts : public kit_test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        diagnostics.clear();
        capture.mode = dorvex::TextMode::output;
        capture.inout_function = keep_written;
        capture.flush_function = keep_written;
        previous_error_file = dorvex::dos_error_file;
        dorvex::dos_error_file = &capture;
    }
    void TearDown() override
    {
        dorvex::release_heap_text(kept);
        dorvex::dos_error_file = previous_error_file;
        KitTest::TearDown();
    }

    // Leaves exactly bytes free on the heap.
    static void leave_free(std::uint32_t bytes)
    {
        platform::set_heap_budget(platform::default_heap_budget);
        const std::uint32_t used = platform::default_heap_budget - platform::heap_largest_free();
        platform::set_heap_budget(used + bytes);
    }

    dorvex::TextFile capture;
    dorvex::TextFile* previous_error_file = nullptr;
    dorvex::HeapText kept;
};

TEST_F(HeapTexts, KeepsTheTextInABlockOfLengthPlusOne)
{
    const std::uint32_t free_before = platform::heap_largest_free();
    EXPECT_FALSE(dorvex::heap_text_held(kept));
    EXPECT_EQ(dorvex::heap_text_view(kept), "");

    dorvex::savestr(kept, "C:\\PCB\\MAIN\\USERS");
    EXPECT_TRUE(dorvex::heap_text_held(kept));
    EXPECT_EQ(dorvex::heap_text_view(kept), "C:\\PCB\\MAIN\\USERS");
    ASSERT_NE(kept.block, nullptr);
    EXPECT_EQ(kept.block[0], 17);
    EXPECT_EQ(platform::heap_largest_free(), free_before - 18);

    // The old block goes back before the new one is taken.
    dorvex::savestr(kept, "NODE1");
    EXPECT_EQ(dorvex::heap_text_view(kept), "NODE1");
    EXPECT_EQ(platform::heap_largest_free(), free_before - 6);

    dorvex::release_heap_text(kept);
    EXPECT_FALSE(dorvex::heap_text_held(kept));
    EXPECT_EQ(platform::heap_largest_free(), free_before);
    EXPECT_EQ(diagnostics, "");
}

TEST_F(HeapTexts, TheEmptyTextIsHeldAndLongTextsAreCut)
{
    dorvex::savestr(kept, "");
    EXPECT_TRUE(dorvex::heap_text_held(kept));
    EXPECT_EQ(dorvex::heap_text_view(kept), "");

    dorvex::savestr(kept, std::string(300, 'x'));
    EXPECT_EQ(dorvex::heap_text_view(kept), std::string(255, 'x'));
}

TEST_F(HeapTexts, SavingItsOwnTextKeepsIt)
{
    dorvex::savestr(kept, "BOARD");
    dorvex::savestr(kept, dorvex::heap_text_view(kept));
    EXPECT_EQ(dorvex::heap_text_view(kept), "BOARD");
}

TEST_F(HeapTexts, AppendSavedAddsUpTo128Characters)
{
    dorvex::savestr(kept, "C:\\PCB");
    dorvex::append_saved(kept, "\\MAIN");
    EXPECT_EQ(dorvex::heap_text_view(kept), "C:\\PCB\\MAIN");

    dorvex::savestr(kept, "A");
    dorvex::append_saved(kept, std::string(200, 'b'));
    EXPECT_EQ(dorvex::heap_text_view(kept), "A" + std::string(128, 'b'));

    dorvex::savestr(kept, std::string(200, 'a'));
    dorvex::append_saved(kept, std::string(100, 'b'));
    EXPECT_EQ(dorvex::heap_text_view(kept), std::string(200, 'a') + std::string(55, 'b'));

    // Nothing held counts as the empty text.
    dorvex::HeapText fresh;
    dorvex::append_saved(fresh, "TAIL");
    EXPECT_EQ(dorvex::heap_text_view(fresh), "TAIL");
    dorvex::release_heap_text(fresh);
}

TEST_F(HeapTexts, WarnsWhenLessThanLengthPlus100BytesAreFree)
{
    leave_free(4 + 100);
    dorvex::savestr(kept, "ABCD");
    EXPECT_EQ(diagnostics, "");
    dorvex::release_heap_text(kept);

    leave_free(4 + 99);
    dorvex::savestr(kept, "ABCD");
    EXPECT_EQ(diagnostics, "out of heap, savestr: [ABCD]\r\n");
    EXPECT_EQ(dorvex::heap_text_view(kept), "ABCD");  // the door goes on
}

TEST_F(HeapTexts, AFailedAllocationLeavesNothingHeld)
{
    dorvex::savestr(kept, "OLD");
    leave_free(4);
    EXPECT_THROW(dorvex::savestr(kept, "LONGER TEXT"), std::bad_alloc);
    EXPECT_EQ(diagnostics, "out of heap, savestr: [LONGER TEXT]\r\n");
    EXPECT_FALSE(dorvex::heap_text_held(kept));
    EXPECT_EQ(platform::heap_largest_free(), 4U + 4U);  // the old block went back
}

}  // namespace
