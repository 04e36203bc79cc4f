#include "platform/dos/exec.h"

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/dos/dos_paths.h"
#include "platform/line/serial_line.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): the child gets the door's environment and the values

namespace platform {

namespace {

constexpr const char* default_shell = "/bin/sh";

bool test_exec = false;
int test_exit_code = 0;
std::vector<CommandRun> test_runs;
TerminalHandOver terminal_hand_over = nullptr;

bool is_program(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program COMSPEC names: a host program by its host path or by its DOS
// name; anything else (empty, or C:\COMMAND.COM, which no Linux host has)
// is the POSIX shell.
std::string shell_program(std::string_view comspec)
{
    if (comspec.empty()) {
        return default_shell;
    }
    std::string as_given(comspec);
    if (is_program(as_given)) {
        return as_given;
    }
    const auto host = host_path(comspec);
    if (host && host->directory_exists && is_program(host->path)) {
        return host->path;
    }
    return default_shell;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The shell's arguments after its name for a DOS command tail: none for an
// empty tail (an interactive shell), "-c X" for "/c X". Any other tail has
// no meaning to a POSIX shell: nullopt.
std::optional<std::vector<std::string>> shell_arguments(std::string_view tail)
{
    while (!tail.empty() && is_blank(tail.front())) {
        tail.remove_prefix(1);
    }
    // A DOS command tail ends with a CR.
    while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n')) {
        tail.remove_suffix(1);
    }
    if (tail.empty()) {
        return std::vector<std::string>{};
    }
    if (tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'c' || tail[1] == 'C')) {
        tail.remove_prefix(2);
        while (!tail.empty() && is_blank(tail.front())) {
            tail.remove_prefix(1);
        }
        // The command goes to the shell as one argument, as written: it is
        // parsed once, by that shell.
        return std::vector<std::string>{"-c", std::string(tail)};
    }
    return std::nullopt;
}

// The door's environment without the names the values set, then the values.
std::vector<std::string> child_environment(const CommandValues& values)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (std::none_of(values.begin(), values.end(), [&](const auto& value) { return value.first == name; })) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : values) {
        std::string entry = name;
        entry += '=';
        entry += value;
        entries.push_back(std::move(entry));
    }
    return entries;
}

int spawn_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                   const CommandValues& values)
{
    std::string name = program == default_shell ? "sh" : program;
    std::vector<char*> argv;
    argv.push_back(name.data());
    std::vector<std::string> args = arguments;
    for (std::string& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = child_environment(values);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    serial_lines_before_wait();  // what the door queued for the caller goes out while the child runs

    // The child starts with every signal at its default and none blocked,
    // whatever the door set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all_signals;
    sigfillset(&all_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // While the child runs, Ctrl-C and Ctrl-\ at the shared terminal are the
    // child's business; the door ignores them, as system() does.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_interrupt {};
    struct sigaction old_quit {};
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);

    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);

    int code = -1;
    if (spawned == 0) {
        int status = 0;
        pid_t waited = -1;
        do {
            waited = ::waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == child && WIFEXITED(status)) {
            code = WEXITSTATUS(status);
        } else if (waited == child && WIFSIGNALED(status)) {
            code = 128 + WTERMSIG(status);  // as the shell reports a signal's end
        }
    }

    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return code;
}

}  // namespace

int run_command_processor(std::string_view comspec, std::string_view command_tail, const CommandValues& values)
{
    if (test_exec) {
        test_runs.push_back(CommandRun{std::string(comspec), std::string(command_tail), values});
        return test_exit_code;
    }
    const auto arguments = shell_arguments(command_tail);
    if (!arguments) {
        return -1;
    }
    const std::string program = shell_program(comspec);
    if (terminal_hand_over != nullptr) {
        terminal_hand_over(true);
    }
    const int code = spawn_and_wait(program, *arguments, values);
    if (terminal_hand_over != nullptr) {
        terminal_hand_over(false);
    }
    return code;
}

void set_terminal_hand_over(TerminalHandOver hand_over) { terminal_hand_over = hand_over; }

void use_test_exec(int exit_code)
{
    test_exec = true;
    test_exit_code = exit_code;
    test_runs.clear();
}

void use_host_exec() { test_exec = false; }

const std::vector<CommandRun>& test_command_runs() { return test_runs; }

}  // namespace platform
