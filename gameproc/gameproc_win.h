// The held game's end, told to a window.
#pragma once

#include <windows.h>

// Posts message to window once the held game ends (at once when it has ended already). One
// watch per held game, dropped with it (ReleaseGameProcess, or the next hold). Nothing polls
// and no thread waits: the GUI thread's message loops wait on the held handle beside their
// messages (WatchHandle in text/win/worker.h), so only a system dialog's own loop (a message
// box) delays the notice until it closes. Call on the GUI thread; false when no handle is held.
bool WatchGameEnd(HWND window, UINT message);
