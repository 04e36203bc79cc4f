#include "platform/dos/printer.h"

#include <filesystem>

#include "platform/host/environment.h"
#include "tests/platform/platform_test.h"

namespace {

using platform_test::PlatformTest;

constexpr std::uint8_t ready = platform::printer_selected | platform::printer_not_busy;

std::uint8_t print(std::uint8_t printer, std::string_view text)
{
    std::uint8_t status = 0;
    for (const char c : text) {
        status |= platform::printer_print(printer, static_cast<std::uint8_t>(c));
    }
    return status;
}

TEST(TestPrinter, CapturesEachPrinterAndTimesOutWhenAsked)
{
    platform::use_test_printer();
    EXPECT_EQ(print(0, "LINE\r\n"), ready);
    EXPECT_EQ(print(2, "X"), ready);
    platform::set_test_printer_timeout(1, true);
    EXPECT_EQ(print(1, "lost"), platform::printer_timeout);
    EXPECT_EQ(platform::test_printer_output(0), "LINE\r\n");
    EXPECT_EQ(platform::test_printer_output(1), "");
    EXPECT_EQ(platform::test_printer_output(2), "X");
    EXPECT_EQ(platform::printer_print(3, 'x'), platform::printer_timeout);

    platform::use_test_printer();
    EXPECT_EQ(platform::test_printer_output(0), "");
    EXPECT_EQ(print(1, "ok"), ready);
}

class HostPrinterTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        platform::use_host_printer();  // reading LPTn from the test's table
    }
};

TEST_F(HostPrinterTest, AppendsEachByteToTheNamedFile)
{
    write_file("print.cap", "before\n");
    platform::set_test_env("LPT2", host("print.cap"));
    EXPECT_EQ(print(1, "Caller logged on\r\n"), ready);
    EXPECT_EQ(read_file("print.cap"), "before\nCaller logged on\r\n");

    platform::set_test_env("LPT3", host("new.cap"));
    EXPECT_EQ(print(2, "A"), ready);
    EXPECT_EQ(read_file("new.cap"), "A");
}

TEST_F(HostPrinterTest, KeepsTheFileOpenUntilTheSettingChanges)
{
    platform::set_test_env("LPT1", host("one.cap"));
    EXPECT_EQ(print(0, "A"), ready);
    std::filesystem::rename(root / "one.cap", root / "moved.cap");
    EXPECT_EQ(print(0, "B"), ready);
    EXPECT_EQ(read_file("moved.cap"), "AB");

    platform::set_test_env("LPT1", host("two.cap"));
    EXPECT_EQ(print(0, "C"), ready);
    EXPECT_EQ(read_file("two.cap"), "C");
    EXPECT_EQ(read_file("moved.cap"), "AB");
}

TEST_F(HostPrinterTest, NoSettingOrNoPlaceToWriteTimesOut)
{
    EXPECT_EQ(print(0, "x"), platform::printer_timeout);
    platform::set_test_env("LPT1", "");
    EXPECT_EQ(print(0, "x"), platform::printer_timeout);
    platform::set_test_env("LPT1", host("nodir/print.cap"));
    EXPECT_EQ(print(0, "x"), platform::printer_timeout);
    platform::set_test_env("LPT1", root.string());  // a directory
    EXPECT_EQ(print(0, "x"), platform::printer_timeout);
    platform::set_test_env("LPT1", "/dev/full");    // opens, takes nothing
    EXPECT_EQ(print(0, "xy"), platform::printer_timeout);
    // A printer device that is not there is not made a plain file in /dev.
    const std::filesystem::path device = "/dev/dorvex-test-no-such-printer";
    platform::set_test_env("LPT1", device.string());
    EXPECT_EQ(print(0, "x"), platform::printer_timeout);
    EXPECT_FALSE(std::filesystem::exists(device));
    std::filesystem::remove(device);

    // Once the setting names a place that takes bytes, printing works again.
    platform::set_test_env("LPT1", host("print.cap"));
    EXPECT_EQ(print(0, "ok"), ready);
    EXPECT_EQ(read_file("print.cap"), "ok");
}

}  // namespace
