#include "door/bank_doctor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "door/bank_tool.h"
#include "platform/host/mount_table.h"

namespace kaystash {

namespace {

namespace fs = std::filesystem;

// One translator of the graph: its name, its type and the options set.
struct Translator {
    std::string name;
    std::string type;
    std::map<std::string, std::string> options;
};

std::vector<Translator> translators_of(std::string_view volfile)
{
    std::vector<Translator> graph;
    std::istringstream lines{std::string(volfile)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "volume") {
            graph.push_back(Translator{});
            words >> graph.back().name;
        } else if (graph.empty()) {
            continue;
        } else if (keyword == "type") {
            words >> graph.back().type;
        } else if (keyword == "option") {
            std::string key;
            std::string value;
            words >> key >> value;
            graph.back().options[key] = value;
        }
    }
    return graph;
}

// GlusterFS's booleans.
bool on(std::string_view value)
{
    return value == "on" || value == "yes" || value == "true" || value == "enable" || value == "1";
}

int number_or(std::string_view text, int otherwise)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() ? value : otherwise;
}

// The client's options: "--name=value", or "--name" alone (a switch on).
std::map<std::string, std::string> command_options(std::string_view command_line,
                                                   std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> options;
    std::istringstream words{std::string(command_line)};
    std::string word;
    while (words >> word) {
        if (word.rfind("--", 0) != 0) {
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const std::string value = equals == std::string::npos ? "on" : word.substr(equals + 1);
        if (name == "xlator-option") {
            // PATTERN.KEY=VALUE sets KEY on every translator the pattern names.
            const std::size_t assign = value.find('=');
            const std::size_t dot = value.rfind('.', assign);
            if (assign != std::string::npos && dot != std::string::npos) {
                overrides[value.substr(dot + 1, assign - dot - 1)] = value.substr(assign + 1);
            }
            continue;
        }
        options[name] = value;
    }
    return options;
}

// The client-side caches, each with the volume option that turns it off.
struct Cache {
    std::string_view type;
    std::string_view option;
};
constexpr std::array<Cache, 8> client_caches = {{
    {"performance/write-behind", "performance.write-behind"},
    {"performance/read-ahead", "performance.read-ahead"},
    {"performance/io-cache", "performance.io-cache"},
    {"performance/quick-read", "performance.quick-read"},
    {"performance/open-behind", "performance.open-behind"},
    {"performance/md-cache", "performance.stat-prefetch"},
    {"performance/readdir-ahead", "performance.readdir-ahead"},
    {"performance/nl-cache", "performance.nl-cache"},
}};

// Network file systems the door was never tried on: their locks and caches
// are the sysop's to check.
constexpr std::array<std::string_view, 17> untested_network = {
    "nfs",     "nfs4",      "cifs",  "smb3",  "smbfs", "ceph",      "fuse.ceph", "fuse.sshfs", "9p",
    "afs",     "ocfs2",     "gfs2",  "lustre", "davfs", "fuse.s3fs", "beegfs",    "fuse.rclone"};

std::optional<std::string> read_text(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // The .meta files tell no size: read until their end.
    std::string text;
    std::array<char, 4096> block{};
    while (file.read(block.data(), block.size()) || file.gcount() > 0) {
        text.append(block.data(), static_cast<std::size_t>(file.gcount()));
    }
    return text;
}

// The command line out of .meta/cmdline: { "Cmdlinestr": "glusterfs ..." }.
std::string command_line_of(const std::string& meta)
{
    const std::string key = "\"Cmdlinestr\"";
    std::size_t at = meta.find(key);
    at = at == std::string::npos ? std::string::npos : meta.find('"', meta.find(':', at + key.size()));
    if (at == std::string::npos) {
        return meta;
    }
    const std::size_t end = meta.find('"', at + 1);
    return meta.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

}  // namespace

GlusterCheck check_gluster(std::string_view command_line, std::string_view volfile)
{
    GlusterCheck check;
    std::map<std::string, std::string> overrides;
    const std::map<std::string, std::string> mount = command_options(command_line, overrides);
    const std::vector<Translator> graph = translators_of(volfile);
    const auto option = [&mount](const std::string& name) {
        const auto found = mount.find(name);
        return found == mount.end() ? std::optional<std::string>{} : found->second;
    };
    if (const auto volume = option("volfile-id")) {
        check.volume = volume->substr(volume->rfind('/') == std::string::npos ? 0 : volume->rfind('/') + 1);
    } else {
        // The graph's top carries the volume's name; the mount's own .meta
        // translator stands above it.
        for (const Translator& t : graph) {
            if (t.type != "meta") {
                check.volume = t.name;
            }
        }
    }
    const std::string volume = check.volume.empty() ? std::string("VOLUME") : check.volume;
    const auto add = [&check](std::string what, std::string remedy) {
        check.unsafe.push_back(DoctorFinding{std::move(what), std::move(remedy)});
    };

    // The kernel's own caches, set on the mount.
    if (!on(option("direct-io-mode").value_or("auto"))) {
        add("the kernel caches file data, so another machine's writes go unseen (direct I/O is off)",
            "mount with -o direct-io-mode=enable");
    }
    const std::pair<const char*, const char*> timeouts[] = {
        {"attribute-timeout", "file sizes and times"}, {"entry-timeout", "names"}, {"negative-timeout", "missing names"}};
    for (const auto& [name, kept] : timeouts) {
        const int seconds = number_or(option(name).value_or(std::string(name) == "negative-timeout" ? "0" : "1"), 1);
        if (seconds != 0) {
            add(std::string("the kernel keeps ") + kept + " for " + std::to_string(seconds) + " s (" + name + ")",
                std::string("mount with -o ") + name + "=0");
        }
    }
    for (const char* name : {"kernel-writeback-cache", "fopen-keep-cache"}) {
        if (on(option(name).value_or("off"))) {
            add(std::string("the kernel keeps file data between opens (") + name + ")",
                std::string("mount without -o ") + name);
        }
    }

    // The volume's translators, set with gluster volume set.
    for (const Cache& cache : client_caches) {
        const bool present = std::any_of(graph.begin(), graph.end(),
                                         [&cache](const Translator& t) { return t.type == cache.type; });
        if (present) {
            add("a client cache is on (" + std::string(cache.option) +
                    "): a machine reads what it kept, not what another wrote",
                "gluster volume set " + volume + " " + std::string(cache.option) + " off");
        }
    }
    bool lax_locks = false;
    int post_op_delay = 0;
    bool clients = false;
    for (const Translator& t : graph) {
        const auto value = [&t, &overrides](const std::string& key, const char* otherwise) {
            if (const auto over = overrides.find(key); over != overrides.end()) {
                return over->second;
            }
            const auto found = t.options.find(key);
            return found == t.options.end() ? std::string(otherwise) : found->second;
        };
        if (t.type == "cluster/replicate") {
            post_op_delay = std::max(post_op_delay, number_or(value("post-op-delay-secs", "1"), 1));
        } else if (t.type == "protocol/client") {
            lax_locks = lax_locks || !on(value("strict-locks", "off"));
            const int ping = number_or(value("ping-timeout", "42"), 42);
            check.ping_timeout = clients ? std::max(check.ping_timeout, ping) : ping;
            clients = true;
        }
    }
    if (post_op_delay > 0) {
        add("each hand-over of writes between machines waits " + std::to_string(post_op_delay) +
                " s (cluster.post-op-delay-secs)",
            "gluster volume set " + volume + " cluster.post-op-delay-secs 0");
    }
    if (lax_locks) {
        add("a machine cut off loses its locks, yet its writes still land (client.strict-locks is off)",
            "gluster volume set " + volume + " client.strict-locks on");
    }
    return check;
}

int run_doctor(const std::string& bank_file, std::ostream& out, std::ostream& err)
{
    std::error_code error;
    const fs::path folder = fs::absolute(bank_file, error).parent_path();
    if (error || !fs::is_directory(folder, error)) {
        err << "kaystash-bank: no such directory: " << folder.string() << '\n';
        return bank_tool_error;
    }
    const std::optional<platform::MountEntry> mount = platform::mount_holding(folder.string());
    if (!mount) {
        err << "kaystash-bank: cannot tell which file system holds " << folder.string() << '\n';
        return bank_tool_error;
    }
    out << folder.string() << " is on " << mount->fs_type << " (" << mount->source << ", mounted at "
        << mount->mount_point << ").\n";
    if (mount->fs_type == "fuse.glusterfs") {
        const fs::path meta = fs::path(mount->mount_point) / ".meta";
        const std::optional<std::string> command = read_text(meta / "cmdline");
        const std::optional<std::string> volfile = read_text(meta / "graphs" / "active" / "volfile");
        if (!command || !volfile) {
            err << "kaystash-bank: cannot read the mount's settings in " << meta.string() << '\n';
            return bank_tool_error;
        }
        const GlusterCheck check = check_gluster(command_line_of(*command), *volfile);
        out << "GlusterFS, volume " << check.volume << ".\n";
        if (check.unsafe.empty()) {
            out << "Safe for nodes on several machines: direct I/O, no client caches, no post-op delay, "
                   "strict locks.\n";
        } else {
            out << "Unsafe for nodes on several machines:\n";
            for (const DoctorFinding& finding : check.unsafe) {
                out << "  " << finding.what << "\n      " << finding.remedy << '\n';
            }
            out << "Set these, mount again on every machine and run kaystash-bank doctor again;\n"
                   "docs/CLUSTER.md says why each one matters.\n";
        }
        out << "A machine cut off from the server holds its callers' locks until the server lets\n"
               "them go (server.keepalive-*, server.tcp-user-timeout); its clients give up after "
            << check.ping_timeout << " s (network.ping-timeout).\n";
        return check.unsafe.empty() ? bank_tool_ok : bank_tool_problem;
    }
    if (std::find(untested_network.begin(), untested_network.end(), mount->fs_type) != untested_network.end()) {
        out << "A network file system the door has not been tried on: check by hand that record locks\n"
               "hold between machines and that no client caches file data; docs/CLUSTER.md says how.\n";
        return bank_tool_problem;
    }
    out << "A local file system: nothing to set. Nodes on other machines cannot share it; "
           "docs/CLUSTER.md says how to share the board's folder.\n";
    return bank_tool_ok;
}

}  // namespace kaystash
