#pragma once
// Running slow work (module listing and probing) off the GUI thread while
// the window keeps painting and firing timers.
#include <functional>

// Runs work on a thread of its own and returns when it has ended, rethrowing
// what it threw. User input waits until then, so nothing the subscriber does
// (a Download click starting the key-generation worker) overlaps it. The
// work must bound its own time: the module calls in it run within the module
// time limit (token/ModuleCallLimit.h).
void RunOffGuiThread(const std::function<void()>& work);
