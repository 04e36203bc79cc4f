/* The benchmarks' start-up baseline: the plainest program that puts a
 * screen on the caller's line, statically linked C that reads the file
 * named by its argument and writes it to standard output in one write. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static char screen[65536];
    if (argc < 2) {
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        return 1;
    }
    const ssize_t got = read(fd, screen, sizeof screen);
    if (got <= 0 || write(1, screen, (size_t)got) != got) {
        return 1;
    }
    return 0;
}
