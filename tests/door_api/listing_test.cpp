#include "kit/door/listing.h"

#include <string>

#include "kit/board/caller_records.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/output/output_core.h"
#include "platform/line/uart.h"
#include "tests/input/caller_fixture.h"

namespace {

using namespace dorvex;
using input_test::CallerTest;
using input_test::count_of;

// A caller with pages of ten lines.
class Listings : public CallerTest {
protected:
    void SetUp() override
    {
        CallerTest::SetUp();
        connect_caller();
        keyboard_timeout = 1;
        caller_record.set_byte(UserRecord::page_length, 10);
        caller_record.set_byte(UserRecord::expert, 'N');
    }

    // Lists rows lines, each through say; the number written.
    static int list(int rows)
    {
        Listing listing;
        int written = 0;
        for (int row = 1; row <= rows; ++row) {
            if (!listing.say("row " + std::to_string(row))) {
                EXPECT_TRUE(listing.stopped());
                break;
            }
            ++written;
        }
        return written;
    }
};

TEST_F(Listings, EachPageWaitsAtMoreUntilTheCallerStops)
{
    struct Case {
        const char* name;
        std::int16_t count_before;  // what was written before the listing
        const char* answers;        // to "More:"
        int rows;
        int written;
        int mores;
    };
    const Case cases[] = {
        {"a page", 1, "", 10, 10, 0},
        {"Enter, then No", 1, "\rn\r", 35, 20, 2},
        {"long output before", 400, "\rn\r", 35, 20, 2},  // the count starts again
        {"stopped before", lines_stopped, "n\r", 35, 10, 1},
        {"non-stop kept", lines_nonstop, "", 35, 35, 0},
        {"non-stop answer", 1, "ns\r", 35, 35, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line_count = c.count_before;
        caller_types(c.answers);
        EXPECT_EQ(list(c.rows), c.written);
        EXPECT_EQ(count_of(sent(), "More:"), c.mores);
    }
}

TEST_F(Listings, ShowExpandsAndLinesInOneTextCountOneEach)
{
    Listing listing;
    EXPECT_TRUE(listing.show("$YELLOW$a\nb\nc"));
    EXPECT_EQ(line_count, 4);
    EXPECT_EQ(sent(), "a\r\nb\r\nc\r\n");  // no graphics: the colour sends nothing
}

TEST_F(Listings, ACallerGoneStopsTheListing)
{
    after_ms(100, [] { platform::sim_set_dcd(false); });
    EXPECT_EQ(list(35), 10);  // the caller hangs up at the first "More:"
    EXPECT_TRUE(disconnect_caller);
    EXPECT_EQ(list(5), 0);
}

}  // namespace
