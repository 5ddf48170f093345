#pragma once

// The game's engine: its sound track's keys, kept apart from the runtime's.
int TrackKeys();
double TrackLength();
