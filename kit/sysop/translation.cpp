#include "kit/sysop/translation.h"

#include "kit/input/command_words.h"

namespace dorvex {

// Without a translation table the answer's first word goes back as it was.
void xlat(std::string_view /*table_name*/)
{
    read_input();
    unread_input();
}

}  // namespace dorvex
