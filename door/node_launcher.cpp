#include "door/node_launcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>

#include "door/kaystash.h"
#include "kit/board/caller_records.h"
#include "kit/support/dos_calls.h"
#include "kit/util/bounded_string.h"
#include "kit/util/dates.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_paths.h"
#include "platform/host/environment.h"
#include "platform/host/node_launch.h"

namespace kaystash {

namespace {

constexpr std::string_view usage =
    "Usage: kaystash-node [--visit FILE] [--door PROGRAM] CONFIG_FILE NODE_DIR...\n"
    "  Runs the door for the caller on standard input and output on the first\n"
    "  free node folder, with its PCBOARD.SYS written from FILE (VISIT.SYS in the\n"
    "  current directory unless given) for a visit that starts now.\n";

// How long a caller turned away gets to read the line before the
// connection goes.
constexpr int turn_away_ms = 2000;
// PCBOARD.SYS as the door reads it: a short file is accepted down to 128
// bytes; the image and its extension hold at most 1144.
constexpr std::uint16_t visit_least = 128;
constexpr std::uint16_t visit_most = 144 + 1000;

std::string joined(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') {
        path += '\\';
    }
    return path.append(name);
}

std::string dos_cause(const platform::DosResult& result) { return dorvex::dos_failure_cause(result.ax); }

// The caller's line as COMDEV names it: standard output for a caller on
// standard input and output (with or without telnet, and when unset),
// the descriptor of an inherited socket; -1 for a serial device.
int callers_descriptor()
{
    std::string line = platform::env_value("COMDEV").value_or("");
    if (line.rfind("telnet:", 0) == 0) {
        line.erase(0, 7);
    }
    if (line.empty() || line == "-") {
        return 1;
    }
    if (line.rfind("fd:", 0) == 0 && line.size() > 3 && line.size() < 9 &&
        std::all_of(line.begin() + 3, line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::stoi(line.substr(3));
    }
    return -1;
}

// The host's log: standard error, unless that is the caller's connection
// (inetd passes the socket as all three), where a log line would be the
// caller's to read.
void log_line(const std::string& text)
{
    const int caller = callers_descriptor();
    if (caller >= 0 && (caller == 2 || platform::same_open_file(2, caller))) {
        return;
    }
    platform::log_to_stderr("kaystash-node: " + text);
}

void tell_caller(std::string_view text)
{
    const int caller = callers_descriptor();
    if (caller >= 0) {
        platform::turn_away(caller, text, turn_away_ms);
    }
}

std::string listed(const std::vector<std::string>& nodes)
{
    std::string text;
    for (const std::string& node : nodes) {
        text += (text.empty() ? "" : ", ") + node;
    }
    return text;
}

}  // namespace

ParsedLaunch parse_launch_options(const std::vector<std::string>& arguments)
{
    ParsedLaunch parsed;
    LaunchOptions options;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--visit" || word == "--door") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                parsed.error = word + " needs a value";
                return parsed;
            }
            (word == "--visit" ? options.visit : options.door) = arguments[++i];
        } else if (word.rfind("--", 0) == 0) {
            parsed.error = "unknown option " + word;
            return parsed;
        } else {
            words.push_back(word);
        }
    }
    if (words.size() < 2) {
        parsed.error = "a CONFIG_FILE and at least one NODE_DIR are needed; kaystash-node --help says more";
        return parsed;
    }
    options.config = words.front();
    options.nodes.assign(words.begin() + 1, words.end());
    parsed.options = options;
    return parsed;
}

std::optional<TakenNode> take_free_node(const std::vector<std::string>& nodes, std::vector<std::string>& problems)
{
    for (const std::string& node : nodes) {
        const auto host = platform::host_path(joined(node, node_lock_name));
        if (!host || !host->directory_exists) {
            problems.push_back(node + ": no such folder");
            continue;
        }
        // The door reads the node's configuration from its folder; without
        // it the caller would wait through a fatal start and see nothing.
        if (!platform::dos_find_first(joined(node, "PCBOARD.DAT"), 0)) {
            problems.push_back(node + ": no PCBOARD.DAT in the node folder");
            continue;
        }
        const platform::NodeLock lock = platform::lock_node(host->path);
        if (lock.state == platform::NodeLockState::taken) {
            return TakenNode{node, lock.descriptor};
        }
        if (lock.state == platform::NodeLockState::failed) {
            problems.push_back(node + ": cannot lock " + host->path + ": " + lock.error);
        }
    }
    return std::nullopt;
}

std::string visit_template(std::string_view fallback, std::string_view node_folder)
{
    std::string own = joined(node_folder, "VISIT.SYS");
    const platform::DosResult opened = platform::dos_open_file(own, platform::dos_access_read);
    if (opened.carry) {
        return std::string(fallback);
    }
    (void)platform::dos_close_file(opened.ax);
    return own;
}

std::string write_visit(std::string_view visit, std::string_view node_folder)
{
    const std::string visit_name(visit);
    const platform::DosResult opened = platform::dos_open_file(visit_name, platform::dos_access_read);
    if (opened.carry) {
        return "cannot read the visit " + visit_name + ": " + dos_cause(opened);
    }
    dorvex::PcbSysRecord record;
    std::string bytes(visit_most + 1, '\0');
    const platform::DosResult got =
        platform::dos_read_file(opened.ax, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    (void)platform::dos_close_file(opened.ax);
    if (got.carry) {
        return "cannot read the visit " + visit_name + ": " + dos_cause(got);
    }
    if (got.ax < visit_least || got.ax > visit_most) {
        return "the visit " + visit_name + " is no PCBOARD.SYS: " + std::to_string(got.ax) + " bytes, not 128 to 1144";
    }
    bytes.resize(got.ax);
    const std::size_t head = std::min<std::size_t>(bytes.size(), record.bytes.size());
    std::copy_n(bytes.begin(), head, record.bytes.begin());
    // The caller logs on now: the door counts the visit's minutes from here.
    record.set_int16(dorvex::PcbSysRecord::logon_minute, dorvex::minutes_of_day());
    record.set_text(dorvex::PcbSysRecord::logon_time, dorvex::time_text());
    std::copy_n(record.bytes.begin(), head, bytes.begin());

    // Written beside it and renamed over it, as the door writes it back, so
    // that no reader ever finds half a visit.
    const std::string target = joined(node_folder, "PCBOARD.SYS");
    const std::string scratch = joined(node_folder, "PCBOARD.$$$");
    (void)platform::dos_delete_file(scratch);  // a stale one is removed, never opened
    const platform::DosResult created = platform::dos_create_new_file(scratch, 0);
    if (created.carry) {
        return "cannot create " + scratch + ": " + dos_cause(created);
    }
    const platform::DosResult written =
        platform::dos_write_file(created.ax, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    const platform::DosResult committed = platform::dos_commit_file(created.ax);
    (void)platform::dos_close_file(created.ax);
    std::string failure;
    if (written.carry || committed.carry) {
        failure = "cannot write " + scratch + ": " + dos_cause(written.carry ? written : committed);
    } else if (written.ax != bytes.size()) {
        failure = "cannot write " + scratch + ": " +
                  dorvex::short_write_cause(written.ax, static_cast<std::uint16_t>(bytes.size()));
    } else if (const platform::DosResult replaced = platform::dos_replace_file(scratch, target); replaced.carry) {
        failure = "cannot replace " + target + ": " + dos_cause(replaced);
    }
    if (!failure.empty()) {
        (void)platform::dos_delete_file(scratch);
        return failure;
    }
    (void)platform::dos_commit_entry(target);
    return {};
}

int run_node_launcher(const std::vector<std::string>& arguments)
{
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "--version")) {
        const std::string answer =
            arguments[0] == "--version" ? dorvex::concat("kaystash-node ", door_version, "\n") : std::string(usage);
        return std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() && std::fflush(stdout) == 0 ? 0 : 1;
    }
    const ParsedLaunch parsed = parse_launch_options(arguments);
    if (!parsed.options) {
        platform::log_to_stderr("kaystash-node: " + parsed.error);
        return 2;
    }
    const LaunchOptions& options = *parsed.options;
    std::string door = options.door;
    if (door.empty()) {
        const std::string here = platform::own_program_directory();
        door = (here.empty() ? std::string("/usr/bin") : here) + "/kaystash";
    }

    std::vector<std::string> problems;
    const std::optional<TakenNode> node = take_free_node(options.nodes, problems);
    for (const std::string& problem : problems) {
        log_line(problem);
    }
    if (!node) {
        if (problems.size() == options.nodes.size()) {
            log_line("no node folder can be used (" + listed(options.nodes) + "); caller turned away");
            tell_caller(door_unavailable);
            return 2;
        }
        log_line("all nodes busy (" + listed(options.nodes) + "); caller turned away");
        tell_caller(all_nodes_busy);
        return 0;
    }
    const std::string failure = write_visit(visit_template(options.visit, node->folder), node->folder);
    if (!failure.empty()) {
        log_line(node->folder + ": " + failure + "; caller turned away");
        platform::release_node(node->lock);
        tell_caller(door_unavailable);
        return 2;
    }
    const std::string why = platform::exec_in_place(door, {options.config, node->folder});
    log_line("cannot start the door " + door + ": " + why + "; caller turned away");
    platform::release_node(node->lock);
    tell_caller(door_unavailable);
    return 2;
}

}  // namespace kaystash
