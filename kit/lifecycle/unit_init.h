// The kit's units set up their state before the door program's main routine
// runs, always in the same order.
#pragma once

namespace dorvex {

// Runs every unit's initialisation in the kit's fixed order. main calls it
// once; every test calls it in its set-up.
void init_units();

}  // namespace dorvex
