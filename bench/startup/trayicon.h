// Finding a program's icon in the tray: a small, shown window of its class.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <strings.h>

namespace {

bool isIcon(Display *d, Window w, const char *cls)
{
    XClassHint hint;
    if (!XGetClassHint(d, w, &hint))
        return false;
    const bool match = (hint.res_class && strcasecmp(hint.res_class, cls) == 0)
                       || (hint.res_name && strcasecmp(hint.res_name, cls) == 0);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!match)
        return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return false;
    // A tray icon is small and shown.
    return a.map_state == IsViewable && a.width <= 64 && a.height <= 64;
}

// The program's icon window under w, 0 when there is none.
Window iconWindow(Display *d, Window w, const char *cls, int depth = 0)
{
    if (isIcon(d, w, cls))
        return w;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (depth > 6 || !XQueryTree(d, w, &root, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = iconWindow(d, children[i], cls, depth + 1);
    if (children) XFree(children);
    return found;
}

bool findIcon(Display *d, Window w, const char *cls) { return iconWindow(d, w, cls) != 0; }

// Whether the window shows a picture: more than one colour in it. The tray
// host's background alone, before the program has drawn its icon, is one.
bool drawn(Display *d, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return false;
    XImage *image = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool more = false;
    for (int y = 0; y < a.height && !more; ++y)
        for (int x = 0; x < a.width && !more; ++x)
            more = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return more;
}

// Shown windows of the class larger than an icon (the character, a window).
int bigWindows(Display *d, Window w, const char *cls, int depth = 0)
{
    int n = 0;
    XClassHint hint;
    if (XGetClassHint(d, w, &hint)) {
        const bool match = (hint.res_class && strcasecmp(hint.res_class, cls) == 0)
                           || (hint.res_name && strcasecmp(hint.res_name, cls) == 0);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width > 64
            && a.height > 64)
            ++n;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (depth > 6 || !XQueryTree(d, w, &root, &parent, &children, &count))
        return n;
    for (unsigned i = 0; i < count; ++i)
        n += bigWindows(d, children[i], cls, depth + 1);
    if (children) XFree(children);
    return n;
}

} // namespace
