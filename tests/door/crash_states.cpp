#include "tests/door/crash_states.h"

#include <algorithm>
#include <random>
#include <unordered_set>
#include <utility>

namespace crash_test {

namespace {

using platform::MemoryChange;
using platform::MemoryImage;
using Kind = MemoryChange::Kind;

// A write's piece in one sector, or a whole cut.
struct Piece {
    const MemoryChange* change = nullptr;
    std::uint32_t from = 0;  // in the file
    std::uint32_t to = 0;
};

struct FileModel {
    std::string durable;
    std::vector<Piece> pending;
    bool watched = false;
};

std::string parent_of(const std::string& key) { return key.substr(0, key.rfind('\\')); }

bool ends_with_any(const std::string& key, const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [&key](const std::string& name) {
        return key.size() >= name.size() && key.compare(key.size() - name.size(), name.size(), name) == 0;
    });
}

void apply_piece(std::string& bytes, const Piece& piece)
{
    const MemoryChange& change = *piece.change;
    if (change.kind == Kind::cut) {
        bytes.resize(change.offset);
        return;
    }
    if (bytes.size() < piece.to) {
        bytes.resize(piece.to, '\0');  // a gap before a kept piece reads as zeros
    }
    std::copy_n(change.bytes.begin() + (piece.from - change.offset), piece.to - piece.from,
                bytes.begin() + piece.from);
}

void apply_name(std::map<std::string, std::uint64_t>& names, const MemoryChange& change)
{
    switch (change.kind) {
    case Kind::create:
        names[change.key] = change.file;
        break;
    case Kind::remove:
        names.erase(change.key);
        break;
    case Kind::rename:
        names.erase(change.key);
        names[change.to_key] = change.file;
        break;
    default:
        break;
    }
}

// The disk as the record stands at one point, and what a power cut there
// may lose.
class Model {
public:
    Model(const std::vector<MemoryImage>& start, std::vector<std::string> watched) : watched_(std::move(watched))
    {
        for (const MemoryImage& image : start) {
            if (image.directory) {
                folders_.insert(image.key);
                continue;
            }
            names_[image.key] = image.file;
            FileModel& file = files_[image.file];
            file.durable = image.bytes;
            file.watched = ends_with_any(image.key, watched_);
        }
    }

    void take(const MemoryChange& change)
    {
        switch (change.kind) {
        case Kind::write:
        case Kind::cut:
            take_data(change);
            break;
        case Kind::commit: {
            FileModel& file = files_[change.file];
            for (const Piece& piece : file.pending) {
                apply_piece(file.durable, piece);
            }
            file.pending.clear();
            break;
        }
        case Kind::create:
        case Kind::remove:
        case Kind::rename:
            take_name(change);
            break;
        case Kind::commit_entry: {
            auto folder = pending_names_.find(change.key);
            if (folder != pending_names_.end()) {
                for (const MemoryChange* name_change : folder->second) {
                    apply_name(names_, *name_change);
                }
                pending_names_.erase(folder);
            }
            break;
        }
        }
    }

    // How many states this point gives: 2 for each pending piece, and for
    // each folder one more than its pending changes.
    [[nodiscard]] std::vector<std::size_t> choices() const
    {
        std::vector<std::size_t> sizes;
        for (const auto& [id, file] : files_) {
            for (std::size_t i = 0; i < file.pending.size(); ++i) {
                sizes.push_back(2);
            }
        }
        for (const auto& [folder, pending] : pending_names_) {
            sizes.push_back(pending.size() + 1);
        }
        return sizes;
    }

    // The state for one choice per dimension of choices(), in its order.
    [[nodiscard]] DiskState state(const std::vector<std::size_t>& choice) const
    {
        std::size_t at = 0;
        std::map<std::uint64_t, std::string> contents;
        for (const auto& [id, file] : files_) {
            std::string bytes = file.durable;
            for (const Piece& piece : file.pending) {
                if (choice[at++] == 1) {
                    apply_piece(bytes, piece);
                }
            }
            contents[id] = std::move(bytes);
        }
        std::map<std::string, std::uint64_t> names = names_;
        for (const auto& [folder, pending] : pending_names_) {
            const std::size_t kept = choice[at++];
            for (std::size_t i = 0; i < kept; ++i) {
                apply_name(names, *pending[i]);
            }
        }
        DiskState state;
        state.folders = folders_;
        for (const auto& [key, id] : names) {
            state.files[key] = contents[id];
        }
        return state;
    }

private:
    void take_data(const MemoryChange& change)
    {
        FileModel& file = files_[change.file];
        if (!file.watched) {
            apply_piece(file.durable, Piece{&change, change.offset,
                                            static_cast<std::uint32_t>(change.offset + change.bytes.size())});
            return;
        }
        if (change.kind == Kind::cut) {
            file.pending.push_back(Piece{&change, change.offset, change.offset});
            return;
        }
        const std::uint32_t end = change.offset + static_cast<std::uint32_t>(change.bytes.size());
        for (std::uint32_t from = change.offset; from < end;) {
            const std::uint32_t to = std::min<std::uint32_t>(end, (from / sector_size + 1) * sector_size);
            file.pending.push_back(Piece{&change, from, to});
            from = to;
        }
    }

    void take_name(const MemoryChange& change)
    {
        const std::string& key = change.kind == Kind::rename ? change.to_key : change.key;
        FileModel& file = files_[change.file];
        if (change.kind != Kind::remove) {
            file.watched = file.watched || ends_with_any(key, watched_);
        }
        if (!file.watched) {
            apply_name(names_, change);
            return;
        }
        // A rename within one folder, as the door makes them: the folder
        // of its new name holds it.
        pending_names_[parent_of(key)].push_back(&change);
    }

    std::vector<std::string> watched_;
    std::set<std::string> folders_;
    std::map<std::string, std::uint64_t> names_;  // as the disk has them
    std::map<std::uint64_t, FileModel> files_;
    std::map<std::string, std::vector<const MemoryChange*>> pending_names_;  // by folder
};

// Counts through every choice, as an odometer does; false after the last.
bool next_choice(std::vector<std::size_t>& choice, const std::vector<std::size_t>& sizes)
{
    for (std::size_t i = 0; i < choice.size(); ++i) {
        if (++choice[i] < sizes[i]) {
            return true;
        }
        choice[i] = 0;
    }
    return false;
}

}  // namespace

std::string DiskState::serialized() const
{
    std::string text;
    for (const std::string& folder : folders) {
        text += 'D';
        text += folder;
        text += '\n';
    }
    for (const auto& [key, bytes] : files) {
        text += 'F';
        text += key;
        text += '\n';
        text += std::to_string(bytes.size());
        text += '\n';
        text += bytes;
    }
    return text;
}

const std::string* DiskState::file_ending(const std::string& name) const
{
    for (const auto& [key, bytes] : files) {
        if (key.size() >= name.size() && key.compare(key.size() - name.size(), name.size(), name) == 0) {
            return &bytes;
        }
    }
    return nullptr;
}

DiskState state_of(const std::vector<MemoryImage>& images)
{
    DiskState state;
    for (const MemoryImage& image : images) {
        if (image.directory) {
            state.folders.insert(image.key);
        } else {
            state.files[image.key] = image.bytes;
        }
    }
    return state;
}

void load(const DiskState& state)
{
    std::vector<MemoryImage> images;
    for (const std::string& folder : state.folders) {
        images.push_back(MemoryImage{folder, true, 0, {}});
    }
    for (const auto& [key, bytes] : state.files) {
        images.push_back(MemoryImage{key, false, 0, bytes});
    }
    // Folders before the files in them: the keys sort so.
    std::sort(images.begin(), images.end(),
              [](const MemoryImage& a, const MemoryImage& b) { return a.key < b.key; });
    platform::restore_memory_files(images);
}

CrashStates enumerate(const std::vector<MemoryImage>& start, const std::vector<MemoryChange>& changes,
                      const std::vector<std::string>& watched, std::size_t per_point_limit, std::uint32_t seed)
{
    CrashStates result;
    std::unordered_set<std::string> seen;
    std::mt19937 random(seed);
    Model model(start, watched);
    const auto keep = [&result, &seen](DiskState state) {
        ++result.produced;
        if (seen.insert(state.serialized()).second) {
            result.states.push_back(std::move(state));
        }
    };
    for (std::size_t point = 0; point <= changes.size(); ++point) {
        if (point > 0) {
            model.take(changes[point - 1]);
        }
        ++result.points;
        const std::vector<std::size_t> sizes = model.choices();
        double count = 1;
        for (const std::size_t size : sizes) {
            count *= static_cast<double>(size);
        }
        std::vector<std::size_t> choice(sizes.size(), 0);
        if (count <= static_cast<double>(per_point_limit)) {
            do {
                keep(model.state(choice));
            } while (next_choice(choice, sizes));
            continue;
        }
        result.sampled = true;
        for (std::size_t n = 0; n < per_point_limit; ++n) {
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                choice[i] = std::uniform_int_distribution<std::size_t>(0, sizes[i] - 1)(random);
            }
            keep(model.state(choice));
        }
    }
    return result;
}

DiskState after_all(const std::vector<MemoryImage>& start, const std::vector<MemoryChange>& changes)
{
    Model model(start, {});
    for (const MemoryChange& change : changes) {
        model.take(change);
    }
    return model.state({});
}

std::vector<MemoryChange> interleave(const std::vector<MemoryImage>& first_start,
                                     const std::vector<MemoryChange>& first,
                                     const std::vector<MemoryImage>& second_start,
                                     const std::vector<MemoryChange>& second, std::size_t first_before,
                                     std::uint32_t seed)
{
    // The second run's identities as the first's, by key.
    std::map<std::string, std::uint64_t> first_ids;
    for (const MemoryImage& image : first_start) {
        first_ids[image.key] = image.file;
    }
    for (const MemoryChange& change : first) {
        if (change.kind == Kind::create) {
            first_ids.emplace(change.key, change.file);
        }
    }
    std::map<std::uint64_t, std::uint64_t> ids;
    for (const MemoryImage& image : second_start) {
        const auto found = first_ids.find(image.key);
        if (!image.directory && found != first_ids.end()) {
            ids[image.file] = found->second;
        }
    }
    constexpr std::uint64_t own = std::uint64_t{1} << 40;  // the second's new files
    const auto mapped = [&ids](std::uint64_t id) {
        if (id == 0) {
            return id;
        }
        const auto found = ids.find(id);
        return found != ids.end() ? found->second : id + own;
    };
    std::vector<MemoryChange> merged(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first_before));
    std::mt19937 random(seed);
    std::size_t a = first_before;
    std::size_t b = 0;
    while (a < first.size() || b < second.size()) {
        const std::size_t left_a = first.size() - a;
        const std::size_t left_b = second.size() - b;
        const bool take_first = left_b == 0 || (left_a > 0 && std::uniform_int_distribution<std::size_t>(
                                                                  0, left_a + left_b - 1)(random) < left_a);
        if (take_first) {
            merged.push_back(first[a++]);
        } else {
            MemoryChange change = second[b++];
            change.file = mapped(change.file);
            change.replaced = mapped(change.replaced);
            merged.push_back(std::move(change));
        }
    }
    return merged;
}

}  // namespace crash_test
