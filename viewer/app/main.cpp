#include "skm/io/AtomicWrite.h"
#include "viewer/app/Application.h"
#include "viewer/app/Program.h"
#include "viewer/engine/ConsoleTitle.h"
#include "viewer/engine/StandardStreams.h"
#include "viewer/engine/StopSignals.h"

using namespace skm;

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
