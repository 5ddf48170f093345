#include "app/Application.h"
#include "app/Program.h"
#include "engine/ConsoleTitle.h"
#include "engine/StandardStreams.h"
#include "engine/StopSignals.h"
#include "io/AtomicWrite.h"

int main(int argc, char** argv) {
    EnsureStandardStreams();
    InstallStopSignals();
    LetOversizeWritesFail();
    const Invocation invocation = PrepareRun(argc, argv);
    if (invocation.done) return invocation.status;

    // A window is a run of its own in the terminal; a picture is a command.
    const bool window = invocation.start.pictureFile.empty();
    if (window) SetConsoleTitle("OutputInfo");
    const int status = RunApp(invocation.start);
    RestoreConsoleTitle();
    return status;
}
