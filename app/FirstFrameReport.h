#pragma once
// A start-up measurement hook for the benchmarks: with
// QUILLET_QUIT_AFTER_FIRST_FRAME=1 in the environment the program prints the
// line "first frame" once its main window has painted (and the toolkit has
// handed the frame to the display), then closes the window without the exit
// question. It prints nothing else, and nothing the subscriber typed.
bool FirstFrameReportRequested();

// Watches the application's windows for the first paint of the main window.
// Call once the application object exists, before the window is shown.
void QuitAfterFirstFrame();
