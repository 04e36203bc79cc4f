// The fixture of the input tests: a caller on COM1 (a simulated 16550 whose
// far side the test plays), a scripted caller whose bytes and carrier
// changes happen at moments of the test clock, and everything the door sent
// read back in order from the debug file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tests/kit_test.h"

namespace input_test {

class CallerTest : public kit_test::KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Takes the port over as the door does at start-up; from then on the
    // caller is on the line (local_login off, carrier present).
    void connect_caller();
    // Bytes the caller sends now; they reach the door at its next time slice.
    static void caller_types(std::string_view bytes);
    // Runs the action once the test clock has moved on by ms.
    static void after_ms(std::uint32_t ms, std::function<void()> action);
    // Runs before every wait of the door, after the due actions.
    static void on_every_wait(std::function<void()> watch);
    // Everything the door sent since the last call, in order.
    std::string sent();

private:
    bool connected_ = false;
};

// How often a piece of text occurs in a text.
int count_of(std::string_view text, std::string_view piece);

}  // namespace input_test
