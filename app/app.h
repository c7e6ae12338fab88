// The program's run, between the entry and its exit routine.
#pragma once

// Builds the global state, opens the main window and runs the message loop; returns when
// the main window has been closed.
int RunApplication();
