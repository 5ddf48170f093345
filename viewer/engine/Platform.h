#pragma once

namespace skm {

// The error message box, the one operating-system service besides the
// engine that the tests replace (the terminal's title and the process's
// signals and streams are in ConsoleTitle.h, StopSignals.h and
// StandardStreams.h).

// Shows a modal error message with a single OK button and returns when the
// user has dismissed it. Where no message box can be shown (no display, or
// one that does not answer, which is not tried again), the
// caption and text go to standard error as one line, "<caption>: <text>".
void ShowErrorMessage(const char* text, const char* caption);

}  // namespace skm
