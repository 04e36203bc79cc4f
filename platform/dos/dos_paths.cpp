#include "platform/dos/dos_paths.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/host/environment.h"
#include "platform/dos/memory_store.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

bool is_separator(char c) { return c == '\\' || c == '/'; }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The host directory of a drive: DOSDRIVE_<letter>, C: "/" without one.
std::optional<fs::path> drive_root(char letter)
{
    letter = upper_ascii(letter);
    const std::string name = std::string("DOSDRIVE_") + letter;
    const auto value = env_value(name);
    if (value && !value->empty()) {
        return fs::path(*value);
    }
    if (letter == 'C') {
        return fs::path("/");
    }
    return std::nullopt;
}

// Set by use_dos_working_directory; empty: the process's own.
fs::path dos_working_directory;

fs::path working_directory()
{
    if (!dos_working_directory.empty()) {
        return dos_working_directory;
    }
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (error) {
        return fs::path("/");
    }
    return cwd;
}

// The components of `inner` below `outer`, when `outer` holds it; compared
// after resolving symbolic links, so that /tmp and its real name agree.
std::optional<std::vector<std::string>> components_below(const fs::path& outer, const fs::path& inner)
{
    std::error_code error;
    const fs::path a = fs::weakly_canonical(outer, error);
    if (error) {
        return std::nullopt;
    }
    if (inner == outer) {
        return std::vector<std::string>{};  // the drive's root itself: resolved once, not twice
    }
    const fs::path b = fs::weakly_canonical(inner, error);
    if (error) {
        return std::nullopt;
    }
    auto ai = a.begin();
    auto bi = b.begin();
    for (; ai != a.end(); ++ai) {
        if (ai->empty()) {
            continue;  // the empty element a trailing separator leaves
        }
        if (bi == b.end() || *ai != *bi) {
            return std::nullopt;
        }
        ++bi;
    }
    std::vector<std::string> below;
    for (; bi != b.end(); ++bi) {
        if (!bi->empty()) {
            below.push_back(bi->string());
        }
    }
    return below;
}

struct CurrentPlace {
    char drive = 'C';
    std::vector<std::string> below_root;  // the working directory under the drive's root
    bool under_root = false;
};

// The drive whose host directory holds the working directory most closely.
CurrentPlace find_current_place(const fs::path& cwd, const std::vector<std::optional<fs::path>>& roots)
{
    CurrentPlace place;
    std::size_t best_depth = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const auto& root = roots[static_cast<std::size_t>(letter - 'A')];
        if (!root) {
            continue;
        }
        const auto below = components_below(*root, cwd);
        if (!below) {
            continue;
        }
        // Fewer components below the root: the root lies deeper, closer.
        const std::size_t depth = below->size();
        if (!place.under_root || depth < best_depth) {
            place.drive = letter;
            place.below_root = *below;
            place.under_root = true;
            best_depth = depth;
        }
    }
    return place;
}

// Finding the current place resolves the working directory and every
// drive's root through their symbolic links; the answer is kept while the
// working directory and the drives' settings stay as they were, so a name
// costs one getcwd rather than a walk of both paths.
struct PlaceCache {
    fs::path cwd;
    std::vector<std::optional<fs::path>> roots;
    CurrentPlace place;
    bool valid = false;
};
PlaceCache place_cache;

CurrentPlace current_place()
{
    const fs::path cwd = working_directory();
    std::vector<std::optional<fs::path>> roots;
    roots.reserve(26);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        roots.push_back(drive_root(letter));
    }
    if (!place_cache.valid || place_cache.cwd != cwd || place_cache.roots != roots) {
        place_cache.place = find_current_place(cwd, roots);
        place_cache.cwd = cwd;
        place_cache.roots = std::move(roots);
        place_cache.valid = true;
    }
    return place_cache.place;
}

// The entry of `directory` named `name`: as written when it exists, else the
// first entry equal to it ignoring ASCII case.
std::optional<std::string> find_entry(const fs::path& directory, const std::string& name)
{
    std::error_code error;
    const fs::file_status as_written = fs::symlink_status(directory / name, error);
    if (fs::status_known(as_written) && as_written.type() != fs::file_type::not_found) {
        return name;
    }
    fs::directory_iterator entries(directory, error);
    if (error) {
        return std::nullopt;
    }
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return std::nullopt;
        }
        std::string entry = entries->path().filename().string();
        if (equal_ignoring_case(entry, name)) {
            return entry;
        }
    }
    return std::nullopt;
}

bool names_directory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

std::optional<HostPath> host_path(std::string_view dos_name)
{
    char drive = 0;
    if (dos_name.size() >= 2 && dos_name[1] == ':' && is_drive_letter(dos_name[0])) {
        drive = upper_ascii(dos_name[0]);
        dos_name.remove_prefix(2);
    }
    const bool absolute = !dos_name.empty() && is_separator(dos_name.front());
    // Only a name without a drive, or a relative one, needs to know where
    // the door stands.
    CurrentPlace here;
    if (drive == 0 || !absolute) {
        here = current_place();
    }
    if (drive == 0) {
        drive = here.drive;
    }
    const auto root = drive_root(drive);
    if (!root) {
        return std::nullopt;
    }

    // Where the name starts: the drive's root for "\X", else its current
    // directory. Only the current drive has one other than its root; a
    // working directory outside every drive is taken as it is.
    fs::path base = *root;
    std::vector<std::string> parts;
    if (!absolute && drive == here.drive) {
        if (here.under_root) {
            parts = here.below_root;
        } else {
            base = "/";
            for (const auto& element : working_directory().relative_path()) {
                if (!element.empty()) {
                    parts.push_back(element.string());
                }
            }
        }
    }

    // Split the rest into components; "." stays, ".." goes up but never
    // above the drive's root, as on DOS.
    std::vector<std::string> given;
    std::size_t start = 0;
    while (start <= dos_name.size()) {
        std::size_t end = start;
        while (end < dos_name.size() && !is_separator(dos_name[end])) {
            ++end;
        }
        const std::string_view part = dos_name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            given.emplace_back(part);
        }
        start = end + 1;
    }

    const auto joined = [&base, &parts] {
        fs::path path = base;
        for (const auto& part : parts) {
            path /= part;
        }
        return path;
    };
    HostPath result;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& part = given[i];
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        std::optional<std::string> entry;
        if (result.directory_exists) {
            entry = find_entry(joined(), part);
        }
        parts.push_back(entry ? *entry : part);
        const bool last = i + 1 == given.size();
        if (!last && result.directory_exists && (!entry || !names_directory(joined()))) {
            result.directory_exists = false;
        }
    }
    const fs::path path = joined();
    result.path = path.string();
    return result;
}

std::optional<std::string> dos_name_of_host_path(std::string_view host_name)
{
    if (memory_files_active() || host_name.empty() || host_name.front() != '/') {
        return std::nullopt;
    }
    // Each component as written or ignoring case, from the host's root.
    fs::path found = "/";
    std::size_t start = 1;
    while (start <= host_name.size()) {
        const std::size_t end = std::min(host_name.find('/', start), host_name.size());
        const std::string part(host_name.substr(start, end - start));
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            found = found.parent_path();
            continue;
        }
        const std::optional<std::string> entry = find_entry(found, part);
        if (!entry) {
            return std::nullopt;
        }
        found /= *entry;
    }
    // A file's folder decides the drive; the file keeps its own name even
    // when it is a link to somewhere else.
    std::vector<std::string> below;
    const fs::path folder = names_directory(found) ? found : found.parent_path();
    std::optional<char> drive;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const auto root = drive_root(letter);
        if (!root) {
            continue;
        }
        const auto parts = components_below(*root, folder);
        if (parts && (!drive || parts->size() < below.size())) {
            drive = letter;
            below = *parts;
        }
    }
    if (!drive) {
        return std::nullopt;
    }
    if (folder != found) {
        below.push_back(found.filename().string());
    }
    std::string name = std::string(1, *drive) + ":";
    for (const std::string& part : below) {
        name += '\\';
        name += part;
    }
    if (below.empty()) {
        name += '\\';
    }
    return name;
}

char current_drive() { return memory_files_active() ? memory_store().current_drive() : current_place().drive; }

std::string current_directory()
{
    if (memory_files_active()) {
        return memory_store().current_directory();
    }
    const CurrentPlace here = current_place();
    if (!here.under_root || here.below_root.empty()) {
        // A working directory outside every drive has no DOS name; its
        // drive's root is the nearest DOS can say.
        return "\\";
    }
    std::string text;
    for (const auto& part : here.below_root) {
        text += '\\';
        text += part;
    }
    return text;
}

std::string host_working_directory() { return memory_files_active() ? std::string() : working_directory().string(); }

std::string current_dos_path() { return std::string(1, current_drive()) + ":" + current_directory(); }

bool change_directory(std::string_view dos_name)
{
    if (memory_files_active()) {
        return memory_store().change_directory(dos_name);
    }
    if (dos_name.empty()) {
        return false;
    }
    const auto resolved = host_path(dos_name);
    if (!resolved || !resolved->directory_exists || !names_directory(resolved->path)) {
        return false;
    }
    if (!dos_working_directory.empty()) {
        dos_working_directory = resolved->path;
        return true;
    }
    std::error_code error;
    fs::current_path(resolved->path, error);
    return !error;
}

void use_dos_working_directory(const std::string& host_directory) { dos_working_directory = host_directory; }

}  // namespace platform
