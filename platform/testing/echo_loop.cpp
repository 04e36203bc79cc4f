// The baseline for the door's key-to-echo figure: the plainest program that
// answers a byte, a blocking read and write loop on a terminal in raw mode,
// as a C program would write it.
#include <termios.h>
#include <unistd.h>

int main()
{
    termios modes{};
    if (::tcgetattr(0, &modes) == 0) {
        ::cfmakeraw(&modes);
        (void)::tcsetattr(0, TCSANOW, &modes);
    }
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got <= 0) {
            return 0;
        }
        if (::write(1, buffer, static_cast<size_t>(got)) != got) {
            return 1;
        }
    }
}
