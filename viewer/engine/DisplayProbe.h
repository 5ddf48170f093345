#pragma once

#include <string>

namespace skm {

// Tries the display in a child process before the program commits to it.
// Two things can happen there that no caller could recover from in its own
// process: a display that accepts the connection and then never answers
// blocks inside the connection for ever, and a GL driver that cannot create
// a context makes Xlib end its client on the spot with a raw X error. In a
// child they cost the child; the program hears what happened and chooses.
// The child's library messages are captured, never shown.
struct DisplayProbe {
    enum class Outcome {
        Accelerated,   // a window and an accelerated renderer can be had
        SoftwareOnly,  // a window, but the accelerated renderer failed or killed its client
        Headless,      // the driver named in SDL_VIDEODRIVER draws nowhere visible
        NoDisplay,     // no video driver starts; `reason` says why, in words
        NoAnswer,      // the display did not answer within the time allowed
        ProbeFailed,   // the probe itself could not run (no process, no pipe)
    };
    Outcome outcome = Outcome::ProbeFailed;
    std::string reason;  // for NoDisplay, NoAnswer and ProbeFailed
};

// The names of the displays this process would try, for messages: "the X11
// display ':5'", "the Wayland display 'wayland-0'", joined with "and"; empty
// when neither DISPLAY nor WAYLAND_DISPLAY is set.
std::string DescribeDisplays();

// Runs the probe, waiting at most `timeoutMs` for it. Call it before SDL's
// video is initialised in this process (it forks).
DisplayProbe ProbeDisplay(int timeoutMs);

// False once a probe has found no display, or one that does not answer:
// nothing else should then try to show a window on it (a message box would
// hang on a display that does not answer). True before any probe.
bool DisplayMayShowMessages();

}  // namespace skm
