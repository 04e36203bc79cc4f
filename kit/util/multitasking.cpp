#include "kit/util/multitasking.h"

#include <algorithm>

#include "kit/util/dates.h"
#include "platform/host/multitasker.h"

namespace dorvex {

std::uint8_t multitasker_kind = multitasker_not_tested;

void detect_multitasker()
{
    if (platform::desqview_version() != 0) {
        multitasker_kind = multitasker_desqview;
        return;
    }
    const std::uint8_t status = platform::doubledos_status();
    multitasker_kind = status == 1 || status == 2 ? multitasker_doubledos : multitasker_none;
}

void give_up_time_slice()
{
    if (multitasker_kind == multitasker_not_tested) {
        detect_multitasker();
    }
    if (multitasker_kind == multitasker_desqview) {
        platform::desqview_release_slice();
    } else if (multitasker_kind == multitasker_doubledos) {
        platform::doubledos_release_slice();
    }
}

void give_up_time_slice_for(std::int32_t ms)
{
    platform::set_next_slice_ms(ms > 0 ? static_cast<std::uint32_t>(ms) : 1U);
    give_up_time_slice();
    platform::set_next_slice_ms(platform::time_slice_ms);  // without a multitasker nothing took it
}

void idle_ms(std::int32_t ms)
{
    const std::int32_t start = milliseconds_of_day();
    const std::int64_t end = std::int64_t{start} + ms;  // no overflow for any ms
    std::int32_t now = start;
    for (;;) {
        // The wait can end once the clock reads past end; the clock reads in
        // hundredths, so the last stretch is a whole slice.
        const std::int64_t left = std::clamp<std::int64_t>(end + 1 - now, platform::time_slice_ms, 1000);
        give_up_time_slice_for(static_cast<std::int32_t>(left));
        now = milliseconds_of_day();
        if (now > end || now < start) {
            return;
        }
    }
}

void init_multitasking() { multitasker_kind = multitasker_not_tested; }

}  // namespace dorvex
