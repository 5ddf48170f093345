#include "viewer/engine/DisplayProbe.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viewer/engine/VideoDrivers.h"

namespace skm {

namespace {

bool g_displayUnusable = false;

// What the child tells the parent, one line a step, in this order.
constexpr const char* kConnecting = "connecting";
constexpr const char* kVideo = "video";
constexpr const char* kNoVideo = "novideo ";
constexpr const char* kHeadless = "headless";
constexpr const char* kAccelerated = "accelerated";
constexpr const char* kSoftware = "software";

void WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void Say(int fd, const std::string& line) { WriteAll(fd, line + "\n"); }

// Reads what is there without blocking; true at end of file.
bool Drain(int fd, std::string& into) {
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        return false;  // EAGAIN: nothing more for now
    }
}

std::string FirstLine(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \n");
    if (start == std::string::npos) return "";
    std::string line = text.substr(start, text.find('\n', start) - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// The first line the libraries have written to the child's standard error
// since `from`.
std::string Captured(int captured, off_t from = 0) {
    std::string said;
    if (captured >= 0 && lseek(captured, from, SEEK_SET) == from) Drain(captured, said);
    return FirstLine(said);
}

// Why the X11 display in DISPLAY cannot be used, in words. xcb says which
// kind of failure it was, and writes the server's own refusal (such as
// "Authorization required, ...") to standard error, which the child keeps in
// `captured`.
std::string WhyX11Fails(const char* display, int captured, const std::string& sdlError) {
    // What SDL's drivers said (libwayland's complaints among them), then what
    // xcb says of this display alone.
    const std::string sdlSaid = Captured(captured);
    const off_t mark = captured >= 0 ? lseek(captured, 0, SEEK_END) : 0;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    const std::string name = std::string("the X11 display '") + display + "'";
    const std::string said = Captured(captured, mark);
    switch (error) {
        case 0:
            return name + " answers, but SDL cannot use it (" + sdlError +
                   (sdlSaid.empty() ? "" : "; " + sdlSaid) + ")";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return name + " is not a valid display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return name + " has no such screen";
        default:
            break;
    }
    if (!said.empty()) return name + " refused the connection: " + said;
    return name + " cannot be reached (nothing answers there)";
}

std::string WhyNoDisplay(int captured, const std::string& sdlError) {
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool hasX11 = x11 != nullptr && *x11 != '\0';
    const bool hasWayland = wayland != nullptr && *wayland != '\0';
    if (!hasX11 && !hasWayland) {
        // Ask the X11 driver itself, for its own words on what is missing.
        std::string reason = "neither an X11 nor a Wayland display can be reached";
        if (SDL_VideoInit("x11") != 0) {
            reason += std::string(" (") + SDL_GetError() + ")";
        } else {
            SDL_VideoQuit();
        }
        return reason + ". Is DISPLAY or WAYLAND_DISPLAY set?";
    }
    std::string reason;
    if (hasX11) reason = WhyX11Fails(x11, captured, sdlError);
    if (hasWayland) {
        if (!reason.empty()) reason += ", and ";
        reason += std::string("the Wayland display '") + wayland + "' cannot be used";
    }
    return reason;
}

[[noreturn]] void RunChild(int report) {
    // Never outlive the program, whatever it dies of.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Library messages are kept, for the reasons below, and never shown.
    const int devNull = open("/dev/null", O_RDWR);
    char path[] = "/tmp/skinned-mesh-probe-XXXXXX";
    const int captured = mkstemp(path);
    if (captured >= 0) unlink(path);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    if (captured >= 0) {
        dup2(captured, STDERR_FILENO);
    } else if (devNull >= 0) {
        dup2(devNull, STDERR_FILENO);
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    Say(report, kConnecting);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const std::string sdlError = SDL_GetError();
        Say(report, kNoVideo + WhyNoDisplay(captured, sdlError));
        _exit(0);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsHeadlessDriver(driver)) {
        if (HeadlessDriverRequested(driver)) {
            Say(report, kHeadless);
        } else {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            Say(report, kNoVideo + WhyNoDisplay(captured, "it fell back to an invisible driver"));
        }
        _exit(0);
    }
    Say(report, kVideo);

    // The program's own window, never shown, and the renderer SDL would pick.
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    const bool accelerated = renderer != nullptr;
    if (accelerated) {
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        SDL_DestroyRenderer(renderer);
    }
    if (window != nullptr) SDL_DestroyWindow(window);
    // Closing the connection waits for the server's replies, so an X error
    // that ends this child has happened before the verdict is written.
    SDL_Quit();
    Say(report, accelerated ? kAccelerated : kSoftware);
    _exit(0);
}

bool Has(const std::string& said, const std::string& line) {
    std::size_t start = 0;
    while (start < said.size()) {
        const std::size_t end = said.find('\n', start);
        if (said.compare(start, end - start, line) == 0 && end - start == line.size()) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// "10 seconds", "0.5 seconds".
std::string Seconds(int ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f seconds", ms / 1000.0);
    return text;
}

// How the child ended, for a message: "signal 11: Segmentation fault".
std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status)) + ": " + strsignal(WTERMSIG(status));
    }
    return "status " + std::to_string(WEXITSTATUS(status));
}

DisplayProbe Verdict(const std::string& said, bool timedOut, int timeoutMs, int status) {
    if (timedOut) {
        std::string who = DescribeDisplays();
        if (who.empty()) who = "the display";
        return {DisplayProbe::Outcome::NoAnswer,
                who + " did not answer within " + Seconds(timeoutMs)};
    }
    const std::size_t noVideo = said.find(kNoVideo);
    if (noVideo != std::string::npos) {
        return {DisplayProbe::Outcome::NoDisplay,
                FirstLine(said.substr(noVideo + std::strlen(kNoVideo)))};
    }
    if (Has(said, kHeadless)) return {DisplayProbe::Outcome::Headless, ""};
    if (Has(said, kAccelerated)) return {DisplayProbe::Outcome::Accelerated, ""};
    // A child that got a window but died, or found no accelerated renderer.
    if (Has(said, kVideo)) return {DisplayProbe::Outcome::SoftwareOnly, ""};
    if (Has(said, kConnecting)) {
        // It died inside SDL's video start-up, which the program would too
        // (SDL's Wayland driver does on a compositor without an input seat).
        std::string who = DescribeDisplays();
        if (who.empty()) who = "the display";
        return {DisplayProbe::Outcome::NoDisplay,
                "SDL's video driver crashed while connecting to " + who + " (" +
                    HowItEnded(status) + ")"};
    }
    return {DisplayProbe::Outcome::ProbeFailed, "the display probe ended before it began"};
}

}  // namespace

std::string DescribeDisplays() {
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    std::string names;
    if (x11 != nullptr && *x11 != '\0') names = std::string("the X11 display '") + x11 + "'";
    if (wayland != nullptr && *wayland != '\0') {
        if (!names.empty()) names += " and ";
        names += std::string("the Wayland display '") + wayland + "'";
    }
    return names;
}

DisplayProbe ProbeDisplay(int timeoutMs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {DisplayProbe::Outcome::ProbeFailed, std::string("pipe: ") + std::strerror(errno)};
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return {DisplayProbe::Outcome::ProbeFailed, std::string("fork: ") + std::strerror(errno)};
    }
    if (child == 0) {
        close(fds[0]);
        RunChild(fds[1]);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);

    std::string said;
    bool ended = false;
    const Uint64 start = SDL_GetTicks64();
    while (!ended) {
        const Uint64 elapsed = SDL_GetTicks64() - start;
        if (elapsed >= static_cast<Uint64>(timeoutMs)) break;
        pollfd p{fds[0], POLLIN, 0};
        // Short slices, so that nothing here delays a signal's effect.
        const int wait = static_cast<int>(std::min<Uint64>(100, timeoutMs - elapsed));
        if (poll(&p, 1, wait) < 0 && errno != EINTR) break;
        ended = Drain(fds[0], said);
    }
    close(fds[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const DisplayProbe verdict = Verdict(said, !ended, timeoutMs, status);
    g_displayUnusable = verdict.outcome == DisplayProbe::Outcome::NoDisplay ||
                        verdict.outcome == DisplayProbe::Outcome::NoAnswer;
    return verdict;
}

bool DisplayMayShowMessages() { return !g_displayUnusable; }

}  // namespace skm
