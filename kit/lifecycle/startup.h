// The kit's start-up: the command line, the hooks, PCBoard's files, the
// serial port, the status line and the time limit, in that order. The door
// program calls it first; it returns when the dialogue may begin.
#pragma once

namespace dorvex {

void kit_start();

}  // namespace dorvex
