// The program's global state. Created at start-up, released once by ReleaseGlobals;
// every handler runs on the GUI thread, except that the download worker reads UpdateFields.
#pragma once

#include <cstdint>
#include <memory>

#include "http/http_class.h"
#include "text/text.h"

// The game's process identifier, found once when the main window is created; 0: not running.
extern std::int32_t GameProcessId;
// The counters as last read from the game (gold in tenths).
extern std::int32_t LastGold;
extern std::int32_t LastSpirits;
extern std::int32_t LastStones;
// The update flow's working texts: 10 of them.
extern ValueArray<Text> UpdateFields;
// Scratch of the save: element 1 holds the gold in tenths; 10 elements.
extern ValueArray<std::int32_t> SaveValues;
// The program's own version text, set by the Other window.
extern Text CurrentVersion;
// The one HTTP client object, alive from start-up until ReleaseGlobals.
extern std::unique_ptr<HTTP类> HttpClient;

// The exit routine: releases the globals in their fixed order. Runs once however often it is
// called (it is registered with atexit and also called by EndApplication).
void ReleaseGlobals();

// Ends the program from any thread (the update flow uses it after starting the new release):
// runs ReleaseGlobals, then ends the process with exitCode.
[[noreturn]] void EndApplication(unsigned int exitCode);

// Creates the global arrays and the client object, in the order UpdateFields, HttpClient,
// SaveValues, and registers ReleaseGlobals as the exit routine.
void CreateGlobals();
