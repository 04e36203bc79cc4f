#include "platform/dos/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include "platform/host/environment.h"

namespace platform {

namespace {

constexpr std::size_t printer_count = 3;
// What a ready printer answers: selected and not busy.
constexpr std::uint8_t printer_ready = printer_selected | printer_not_busy;

struct HostPrinter {
    int fd = -1;
    std::string target;   // the LPTn setting the descriptor was opened for
};

bool test_printers = false;
std::array<HostPrinter, printer_count> host_printers{};
std::array<std::string, printer_count> test_outputs{};
std::array<bool, printer_count> test_timeouts{};

void close_printer(HostPrinter& printer)
{
    if (printer.fd >= 0) {
        ::close(printer.fd);
    }
    printer = HostPrinter{};
}

void close_host_printers()
{
    for (HostPrinter& printer : host_printers) {
        close_printer(printer);
    }
}

// The printer's descriptor, opened for its current setting when it has none
// yet or the setting changed.
int printer_descriptor(std::uint8_t index)
{
    HostPrinter& printer = host_printers[index];
    const std::string name = "LPT" + std::to_string(index + 1);
    const std::optional<std::string> target = env_value(name);
    if (!target || target->empty()) {
        close_printer(printer);
        return -1;
    }
    if (printer.fd >= 0 && printer.target == *target) {
        return printer.fd;
    }
    close_printer(printer);
    // Non-blocking, so that a device or pipe that takes nothing answers at
    // once with the time-out instead of stopping the door. A file is made
    // when missing; a missing device (a printer unplugged) is not, or a
    // plain file would stand in /dev in its place.
    const bool device = target->rfind("/dev/", 0) == 0;
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (device ? 0 : O_CREAT);
    int fd = -1;
    do {
        fd = ::open(target->c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    printer.fd = fd;
    printer.target = *target;
    return fd;
}

std::uint8_t host_print(std::uint8_t index, std::uint8_t byte)
{
    const int fd = printer_descriptor(index);
    if (fd < 0) {
        return printer_timeout;
    }
    ssize_t written = -1;
    do {
        written = ::write(fd, &byte, 1);
    } while (written < 0 && errno == EINTR);
    if (written != 1) {
        // Opened again for the next byte: a printer switched back on, a
        // file system with room again.
        close_printer(host_printers[index]);
        return printer_timeout;
    }
    return printer_ready;
}

}  // namespace

std::uint8_t printer_print(std::uint8_t printer, std::uint8_t byte)
{
    if (printer >= printer_count) {
        return printer_timeout;
    }
    if (!test_printers) {
        return host_print(printer, byte);
    }
    if (test_timeouts[printer]) {
        return printer_timeout;
    }
    test_outputs[printer].push_back(static_cast<char>(byte));
    return printer_ready;
}

void use_host_printer()
{
    close_host_printers();
    test_printers = false;
}

void use_test_printer()
{
    close_host_printers();
    test_printers = true;
    for (std::string& output : test_outputs) {
        output.clear();
    }
    test_timeouts.fill(false);
}

std::string& test_printer_output(std::uint8_t printer)
{
    if (printer >= printer_count) {
        throw std::out_of_range("printer number");
    }
    return test_outputs[printer];
}

void set_test_printer_timeout(std::uint8_t printer, bool timeout)
{
    if (printer < printer_count) {
        test_timeouts[printer] = timeout;
    }
}

}  // namespace platform
