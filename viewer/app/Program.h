#pragma once

#include "viewer/app/Application.h"

namespace skm {

// What the program is to do, once its arguments are read: either it is done
// (help, version, a rig written, or an error already said on standard
// error), with a status; or it runs the demo with `start`.
struct Invocation {
    bool done = false;
    int status = EXIT_STATUS_OK;
    StartOptions start;
};

// Reads the command line, loads or writes the rig it names and makes that
// rig the program's (UseRig). Says what it has to say itself: usage and
// version on standard output; errors (status 2 for the command line, 1 for a
// rig file) and rig warnings on standard error, one line each. With no
// arguments it does nothing and the demo runs as it always has.
Invocation PrepareRun(int argc, char* argv[]);

}  // namespace skm
