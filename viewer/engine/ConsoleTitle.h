#pragma once

namespace skm {

// The title of the terminal the program runs in.

// Saves the terminal's title on its title stack and sets `title`, when
// standard output is a terminal and this process is in its foreground (a
// background job that wrote would be stopped by a terminal set to `tostop`).
// Otherwise does nothing.
void SetConsoleTitle(const char* title);

// Gives the terminal back the title saved by SetConsoleTitle, if it set one.
// Safe to call from a signal handler, and more than once.
void RestoreConsoleTitle();

}  // namespace skm
