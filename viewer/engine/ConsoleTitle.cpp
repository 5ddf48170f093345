#include "viewer/engine/ConsoleTitle.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace skm {

namespace {

// Set once the title has been pushed; cleared when it is popped.
volatile sig_atomic_t g_titlePushed = 0;

bool InForeground() {
    if (isatty(STDOUT_FILENO) == 0) return false;
    const pid_t foreground = tcgetpgrp(STDOUT_FILENO);
    return foreground != -1 && foreground == getpgrp();
}

// write(2) only: this runs inside signal handlers too.
void WriteText(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void SetConsoleTitle(const char* title) {
    if (!InForeground()) return;
    // xterm's title stack (CSI 22;0 t pushes, CSI 23;0 t pops), then the
    // title sequence; terminals that lack the stack ignore its sequences.
    WriteText("\033[22;0t\033]0;");
    WriteText(title);
    WriteText("\007");
    g_titlePushed = 1;
}

void RestoreConsoleTitle() {
    if (g_titlePushed == 0) return;
    g_titlePushed = 0;
    if (!InForeground()) return;
    WriteText("\033[23;0t");
}

}  // namespace skm
