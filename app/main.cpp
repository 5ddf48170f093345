#include "app/Application.h"
#include "engine/Platform.h"

// Arguments are accepted and ignored.
int main(int /*argc*/, char** /*argv*/) {
    SetConsoleTitle("OutputInfo");
    return RunApp();
}
