#pragma once

namespace skm {

// Ctrl+C (SIGINT) and SIGTERM. While the engine's loop runs a window they ask
// it to end, as the window's close button does. In every other phase (start-up,
// when the display may not be answering; shut-down; a picture or recording
// drawn without a window) they end the program at once, as their default
// action does, after removing the files still being written (the files they
// would replace are kept as they were) and giving the terminal its title
// back. A loop asked to end that has not ended a second later (stuck in a
// display that stopped answering) is ended the same way.

// Installs the handlers. Call it first, before SDL starts: SDL then leaves
// both signals alone.
void InstallStopSignals();

// The engine calls this with true once its window is shown, and with false
// when its loop has ended or it shuts down.
void SetStopSignalsGraceful(bool graceful);

// True once a signal has asked the loop to end.
bool StopRequested();

}  // namespace skm
