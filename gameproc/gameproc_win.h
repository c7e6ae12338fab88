// The held game's end, told to a window.
#pragma once

#include <windows.h>

// Posts message to window once the held game ends (at once when it has ended already). One
// watch per held game, dropped with it (ReleaseGameProcess, or the next hold): nothing polls,
// a thread of the system's pool waits on the held handle. False when no handle is held or the
// wait could not be registered.
bool WatchGameEnd(HWND window, UINT message);
