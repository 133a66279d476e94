// The heap a program has in use, asked from outside: preloaded into the
// program (LD_PRELOAD) with BENCH_HEAP_FD naming one end of a socket pair
// it inherits. Each byte read from it is answered with one line,
// "IN_USE_BYTES ARENA_BYTES\n" (mallinfo2 over every arena: the bytes in
// chunks handed out, mapped ones included; the bytes the heap takes from
// the system). A thread of its own sleeps on the socket, so the program is
// not disturbed until it is asked.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

namespace {
int fd = -1;

void *answer(void *)
{
    char c;
    while (read(fd, &c, 1) == 1) {
        const struct mallinfo2 m = mallinfo2();
        char line[64];
        const int n = snprintf(line, sizeof line, "%zu %zu\n", m.uordblks + m.hblkhd, m.arena + m.hblkhd);
        if (n <= 0 || write(fd, line, size_t(n)) != n)
            break;
    }
    return nullptr;
}
} // namespace

__attribute__((constructor)) static void start()
{
    const char *v = getenv("BENCH_HEAP_FD");
    if (!v)
        return;
    fd = atoi(v);
    // Only this process: never the programs it starts.
    unsetenv("BENCH_HEAP_FD");
    if (fd < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return;
    pthread_t t;
    pthread_attr_t a;
    pthread_attr_init(&a);
    pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&a, 64 * 1024);
    pthread_create(&t, &a, answer, nullptr);
    pthread_attr_destroy(&a);
}
