// The display macros and the output routine: the plain-line fast path must
// cost no more than a copy of the line.
#include <benchmark/benchmark.h>

#include "kit/board/caller_records.h"
#include "kit/lifecycle/unit_init.h"
#include "kit/output/colours.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "platform/platform.h"

namespace {

using namespace dorvex;

void start()
{
    platform::use_test_platform();
    init_units();
    graphics_mode = true;
    user_name = "JOHN DOE";
    first_name = "JOHN";
}

void copy_of_a_line(benchmark::State& state)
{
    start();
    const BoundedString<255> line = "The quick brown fox jumps over the lazy dog, a plain line of a display file.";
    for (auto _ : state) {
        BoundedString<255> work = line;
        benchmark::DoNotOptimize(work);
    }
}
BENCHMARK(copy_of_a_line);

void expand_line(benchmark::State& state, const char* text)
{
    start();
    const BoundedString<255> line = text;
    for (auto _ : state) {
        BoundedString<255> work = line;
        expand_macros(work);
        benchmark::DoNotOptimize(work);
    }
}
BENCHMARK_CAPTURE(expand_line, plain, "The quick brown fox jumps over the lazy dog, a plain line of a display file.");
BENCHMARK_CAPTURE(expand_line, menu, "$WHITE$   (D)  $GREEN$Deposit K bytes for later use");
BENCHMARK_CAPTURE(expand_line, tokens,
                  "$RED$@USER@ $GREEN$@FIRST@ $YELLOW$@SYSDATE@ @SYSTIME@ $BLUE$@TIMELEFT@ $CYAN$@SECURITY@ "
                  "@X1F$NAME$@X07 $5W$ $6W$ @BYTESLEFT@ @DLBYTES@ @UPBYTES@ $WHITE$@CITY@ $GRAY$@EXPDATE@ $DEFAULT$");

// One byte at a time to the local screen (the caller on a console login).
void output_text_per_byte(benchmark::State& state)
{
    start();
    for (auto _ : state) {
        output_text("x");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(output_text_per_byte);

}  // namespace
