#include "kit/util/multitasking.h"

#include "kit/util/dates.h"
#include "platform/multitasker.h"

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

void idle_ms(std::int32_t ms)
{
    const std::int32_t start = milliseconds_of_day();
    const std::int64_t end = std::int64_t{start} + ms;  // no overflow for any ms
    for (;;) {
        give_up_time_slice();
        const std::int32_t now = milliseconds_of_day();
        if (now > end || now < start) {
            return;
        }
    }
}

void init_multitasking() { multitasker_kind = multitasker_not_tested; }

}  // namespace dorvex
