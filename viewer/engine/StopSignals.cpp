#include "viewer/engine/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include "skm/io/AtomicFile.h"
#include "viewer/engine/ConsoleTitle.h"

namespace skm {

namespace {

volatile sig_atomic_t g_graceful = 0;
volatile sig_atomic_t g_stopSignal = 0;  // the signal that asked the loop to end

constexpr unsigned kGraceSeconds = 1;

[[noreturn]] void DieOf(int sig) {
    RemoveUnfinishedFiles();
    RestoreConsoleTitle();
    signal(sig, SIG_DFL);
    raise(sig);
    // Blocked while its handler runs; unblock it so it takes effect now.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + sig);
}

void OnStopSignal(int sig) {
    if (g_graceful != 0 && g_stopSignal == 0) {
        g_stopSignal = sig;
        alarm(kGraceSeconds);
        return;
    }
    DieOf(sig);
}

void OnGraceOver(int) { DieOf(g_stopSignal != 0 ? g_stopSignal : SIGTERM); }

void Install(int sig, void (*handler)(int)) {
    // A signal ignored from the start (nohup, a background job) stays so.
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallStopSignals() {
    Install(SIGINT, OnStopSignal);
    Install(SIGTERM, OnStopSignal);
    Install(SIGALRM, OnGraceOver);
}

void SetStopSignalsGraceful(bool graceful) { g_graceful = graceful ? 1 : 0; }

bool StopRequested() { return g_stopSignal != 0; }

}  // namespace skm
