// The program's global state. Created at start-up, released once by ReleaseGlobals. Only the
// GUI thread touches it: the download worker reads the update flow's own copy of the target
// and the signature, and asks the GUI thread to end the program.
#pragma once

#include <cstdint>
#include <memory>

#include "http/http_class.h"
#include "text/text.h"

// The game's process identifier: a reading of the game held (gameproc), so that it and the
// held handle always agree; 0 while no game is held.
struct GameProcessReading {
  operator std::int32_t() const;
};
extern const GameProcessReading GameProcessId;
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

// The exit routine: waits for work begun with BeginWorkBeforeEnd to end, gives the held game its
// own level code back where the trainer's patch is still in it, stops a running download and waits
// at most 2 s for its worker, then releases the globals in their fixed order. Runs once however
// often it is called (it is registered with atexit and also called by EndApplication).
void ReleaseGlobals();

// Work that the end of the program lets finish: the install of an update, between setting
// the old program aside and giving the new one its name, must not be cut off. Begin is false
// once the end has begun (the work then does not start); every Begin that returned true is
// followed by one End. The exit routine waits for such work first, for as long as it takes
// (the work keeps to a deadline of its own), with the GUI thread's windows hidden.
bool BeginWorkBeforeEnd();
void EndWorkBeforeEnd();

// Ends the program on the GUI thread: runs ReleaseGlobals, then ends the process with
// exitCode.
[[noreturn]] void EndApplication(unsigned int exitCode);

// Asks the GUI thread to run EndApplication(exitCode) and returns; callable from any thread
// (the update flow's worker uses it after starting the new release). The request is a
// message, so it is served by whichever message loop the GUI thread is running.
void RequestEndApplication(unsigned int exitCode);

// On the GUI thread: creates the global arrays and the client object, in the order
// UpdateFields, HttpClient, SaveValues, registers ReleaseGlobals as the exit routine, and
// makes the thread the one that serves RequestEndApplication.
void CreateGlobals();
