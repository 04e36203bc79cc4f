// The Dorvex door kit for a door program: the door author's API
// (<dorvex/door.h>), and the kit's own units under it: start-up and closing,
// output with display macros, prompts and paging, command words and the
// caller's files. Installed as <dorvex/dorvex.h>; each unit's header stands
// beside it.
#pragma once

#include "kit/door.h"
#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/time_limits.h"
#include "kit/input/command_words.h"
#include "kit/input/prompts.h"
#include "kit/input/visit_limits.h"
#include "kit/lifecycle/closing.h"
#include "kit/lifecycle/door_main.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/caller_log.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/util/bounded_string.h"
