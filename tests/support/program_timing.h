// The program's own timings that tests wait in terms of.
#pragma once

// The toolbar window's re-open timer (Timer2): a window the program takes off the screen to show
// it again comes back on its next tick, and nothing comes back later than that.
constexpr int kReopenMs = 100;
