#pragma once

// The few operating-system services the program uses besides the engine.

// Titles the terminal the program runs in, when standard output is one;
// otherwise does nothing.
void SetConsoleTitle(const char* title);

// Shows a modal error message with a single OK button and returns when the
// user has dismissed it. Where no message box can be shown (no display), the
// caption and text go to standard error as one line, "<caption>: <text>".
void ShowErrorMessage(const char* text, const char* caption);
