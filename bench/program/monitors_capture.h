// The capture as the program takes it, timed in a process of bench_monitors' own on the display
// with the monitors, beside cjpeg on the same pixels. Apart from figures.h, whose Display the
// X11 type of that name, which Qt's application header declares, would clash with.
#pragma once

// The switch that makes bench_monitors this process; the folder follows it.
constexpr char kCaptureSwitch[] = "--capture";
// Runs after a warm-up, as bench_capture times a 1920 × 1080 capture.
constexpr int kCaptureRuns = 15;

// Times the grab of the monitors' bounding box, the JPEG, both together, both with the safe
// write, and cjpeg turning the same pixels (as a PPM in the folder) into a file. Prints a
// "size WxH" line, then one "name median-ms" line for each. Throws Error as the capture does.
int MeasureCapture(int argc, char **argv);
