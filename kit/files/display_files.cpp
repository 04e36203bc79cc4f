#include "kit/files/display_files.h"

namespace dorvex {

// Display files come with their own unit; until then nothing is shown.
void show_file(std::string_view /*name*/) {}

}  // namespace dorvex
