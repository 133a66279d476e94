// Stands in for the program's library: loading it takes LENTO_SEGUNDOS (20
// by default), as a slow disk would make the real one, and the executable
// runs no event loop meanwhile.
#include <cstdlib>
#include <unistd.h>

namespace {
struct Lento {
    Lento()
    {
        const char *s = std::getenv("LENTO_SEGUNDOS");
        sleep(unsigned(s ? std::atoi(s) : 20));
    }
} lento;
} // namespace

extern "C" __attribute__((visibility("default"))) int brunavelo_programa(const void *) { return 0; }
