// The processor time this process has used, for benchmarks that measure
// what an idle door costs.
#pragma once

#include <cstdint>

namespace platform::testing {

// User and system time of the whole process (every thread, the host
// lines' threads included), in microseconds.
std::int64_t process_cpu_microseconds_self();

}  // namespace platform::testing
