#include "kit/util/paths.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "kit/util/text.h"

namespace dorvex {

namespace {

using Path = BoundedString<50>;

struct PathParts {
    std::string_view directory;  // with its trailing backslash or colon
    std::string_view name;
    std::string_view extension;  // with its point
};

PathParts split_path(std::string_view path)
{
    const std::size_t last_separator = path.find_last_of("\\:");
    const std::size_t name_start = last_separator == std::string_view::npos ? 0 : last_separator + 1;
    const std::string_view rest = path.substr(name_start);
    const std::size_t point = rest.rfind('.');
    if (point == std::string_view::npos) {
        return {path.substr(0, name_start), rest, {}};
    }
    return {path.substr(0, name_start), rest.substr(0, point), rest.substr(point)};
}

// Step 3 of the match, from pattern position i and name position j (both
// from 0 here). The name ends in a blank; positions past it read as blanks
// too. Failed (i, j) pairs are remembered, so a pattern of many "*" cannot
// take exponential time.
constexpr char end_blank = ' ';

struct WildcardState {
    std::string_view pattern;
    std::string_view name;
    // i <= 13; j never passes the pattern's and the name's lengths together.
    std::array<std::array<bool, 32>, 14> failed{};
};

char name_at(const WildcardState& state, std::size_t j) { return j < state.name.size() ? state.name[j] : end_blank; }

bool match_from(WildcardState& state, std::size_t i, std::size_t j);

bool match_steps(WildcardState& state, std::size_t i, std::size_t j)
{
    for (;;) {
        if (i >= state.pattern.size()) {
            return name_at(state, j) == end_blank;
        }
        const char p = state.pattern[i];
        const char n = name_at(state, j);
        if (p == n) {
            ++i;
            ++j;
            continue;
        }
        if (n == end_blank) {
            return false;
        }
        if (p == '?') {
            ++i;
            ++j;
            continue;
        }
        if (p != '*') {
            return false;
        }
        if (i + 1 == state.pattern.size()) {
            return true;  // a last "*" takes the rest of the name
        }
        for (std::size_t k = j;; ++k) {
            if (match_from(state, i + 1, k)) {
                return true;
            }
            if (name_at(state, k + 1) == end_blank) {
                return false;
            }
        }
    }
}

bool match_from(WildcardState& state, std::size_t i, std::size_t j)
{
    if (state.failed[i][j]) {
        return false;
    }
    const bool matched = match_steps(state, i, j);
    state.failed[i][j] = !matched;
    return matched;
}

}  // namespace

BoundedString<50> path_file_name(std::string_view path)
{
    const Path given(path);
    Path copy(given);
    std::replace(copy.data(), copy.data() + copy.size(), '/', '\\');
    const bool drive_or_root = copy.size() <= 2 || copy[1] == ':' || copy[0] == '\\';
    if (!copy.empty() && drive_or_root && copy.byte(0) >= 'A') {
        const PathParts parts = split_path(copy.view());
        return concat(parts.name, parts.extension);
    }
    return given;
}

BoundedString<50> path_directory(std::string_view path)
{
    const Path given(path);
    Path directory(split_path(given.view()).directory);
    if (!directory.empty() && directory.back() == '\\') {
        directory.pop_back();
    }
    return directory;
}

BoundedString<50> path_base_name(std::string_view path)
{
    const Path given(path);
    return split_path(given.view()).name;
}

BoundedString<50> path_join(std::string_view directory, std::string_view name)
{
    const Path dir(directory);
    std::string joined(dir.view());
    if (joined.empty() || joined.back() != '\\') {
        joined += '\\';
    }
    joined += Path(name).view();
    Path result(joined);
    upper_case(result);
    return result;
}

BoundedString<50> join_upper(std::string_view first, std::string_view second, std::string_view third)
{
    Path result(concat(Path(first), Path(second), Path(third)));
    upper_case(result);
    return result;
}

bool wildcard_match(std::string_view pattern, std::string_view name)
{
    const BoundedString<13> wanted(pattern);
    if (!wanted.empty() && wanted[0] == '*') {
        if (wanted == "*.*") {
            return true;
        }
        if (wanted == "*.") {
            // No "." at all (npos) counts as a first "." beyond position 9.
            return name.find('.') >= 9;
        }
    }
    BoundedString<13> candidate(name.substr(0, 12));
    if (candidate.empty() || candidate.back() != ' ') {
        candidate.push_back(' ');
    }
    upper_case(candidate);
    WildcardState state{wanted.view(), candidate.view()};
    return match_from(state, 0, 0);
}

}  // namespace dorvex
