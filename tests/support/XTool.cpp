// X11 helpers for the end-to-end scripts, where xdotool has no twin.
//
//   xtool close WINDOW   asks a window to close the way a window manager's
//                        close button does: a WM_DELETE_WINDOW client message
//                        (xdotool windowclose destroys the window instead,
//                        which no close button does)
//   xtool maps           prints "<window> <title>" for every top-level window
//                        mapped from now on, one line each, until killed;
//                        "watching" first, once it is listening
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Close(Display* display, const char* id) {
    const Window window = std::strtoul(id, nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    return 0;
}

// The title may be set after the window is mapped, so it is read when the
// window is mapped and printed as it is then.
int Maps(Display* display) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("watching\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.override_redirect) continue;
        char* name = nullptr;
        XFetchName(display, event.xmap.window, &name);
        std::printf("0x%lx %s\n", event.xmap.window, name != nullptr ? name : "");
        std::fflush(stdout);
        if (name != nullptr) XFree(name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool maps = argc == 2 && std::strcmp(argv[1], "maps") == 0;
    if (!close && !maps) {
        std::fprintf(stderr, "usage: %s close WINDOW | maps\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    const int status = close ? Close(display, argv[2]) : Maps(display);
    XCloseDisplay(display);
    return status;
}
