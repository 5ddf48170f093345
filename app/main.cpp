#include "Application.h"
#include "Platform.h"

// Arguments are accepted and ignored.
int main(int /*argc*/, char** /*argv*/) {
    SetConsoleTitle("OutputInfo");
    return RunApp();
}
