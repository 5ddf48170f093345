#include "app/Application.h"
#include "engine/ConsoleTitle.h"
#include "engine/StandardStreams.h"
#include "engine/StopSignals.h"

// Arguments are accepted and ignored.
int main(int /*argc*/, char** /*argv*/) {
    EnsureStandardStreams();
    InstallStopSignals();
    SetConsoleTitle("OutputInfo");
    const int status = RunApp();
    RestoreConsoleTitle();
    return status;
}
