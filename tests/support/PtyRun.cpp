// Runs a program with a terminal as its standard input and output, the way
// a shell in a terminal window would, and keeps every byte it writes there.
//
//   pty_run [--background] OUTPUT PROGRAM [ARGS...]
//
// The terminal has `tostop` set, so a background job that writes to it is
// stopped. With --background the program runs as such a job, in a process
// group that is not the terminal's foreground. Standard error stays the
// caller's. Exits with the program's status (128 + N for signal N), or 200
// if the program was stopped, after writing the terminal's bytes to OUTPUT.
// OUTPUT.pid names the process that runs in the terminal's session.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kStopped = 200;

int StatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

[[noreturn]] void RunSession(int terminal, bool background, char** program) {
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    termios modes{};
    tcgetattr(terminal, &modes);
    modes.c_lflag |= TOSTOP;
    tcsetattr(terminal, TCSANOW, &modes);
    dup2(terminal, STDIN_FILENO);
    dup2(terminal, STDOUT_FILENO);
    close(terminal);
    if (!background) {
        execvp(program[0], program);
        std::perror(program[0]);
        _exit(127);
    }
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        execvp(program[0], program);
        std::perror(program[0]);
        _exit(127);
    }
    setpgid(job, job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        waitpid(job, &status, 0);
        _exit(kStopped);
    }
    _exit(StatusOf(status));
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool background = argc > 1 && std::strcmp(argv[1], "--background") == 0;
    if (background) ++first;
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [--background] OUTPUT PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const char* output = argv[first];
    int controller = -1;
    int terminal = -1;
    if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    const pid_t session = fork();
    if (session == 0) {
        close(controller);
        RunSession(terminal, background, argv + first + 1);
    }
    close(terminal);
    // For the caller that signals the program: in the foreground the
    // session is the program itself.
    if (std::FILE* pid = std::fopen((std::string(output) + ".pid").c_str(), "w")) {
        std::fprintf(pid, "%d\n", static_cast<int>(session));
        std::fclose(pid);
    }

    // Read until every holder of the terminal has closed it (EIO).
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(controller, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    int status = 0;
    while (waitpid(session, &status, 0) < 0 && errno == EINTR) {
    }
    std::FILE* file = std::fopen(output, "wb");
    if (file == nullptr) {
        std::perror(output);
        return 1;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return StatusOf(status);
}
