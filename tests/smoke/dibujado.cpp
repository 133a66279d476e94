// Whether an X window shows a picture (more than one colour): exit code 0
// when it does, 1 when not, 2 when it cannot be read.
//   dibujado WINDOW_ID
#include "bench/startup/trayicon.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    const bool si = drawn(d, Window(std::strtoul(argv[1], nullptr, 0)));
    XCloseDisplay(d);
    return si ? 0 : 1;
}
