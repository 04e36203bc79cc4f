/*
 * Adds the user and system time that getrusage reports for the process, in microseconds; 0 when
 * the call fails.
 */
#include "platform/testing/process_cpu.h"

#include <sys/resource.h>

namespace platform::testing {

std::int64_t process_cpu_microseconds_self()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    const auto micros = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1000000 + t.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

}  // namespace platform::testing
