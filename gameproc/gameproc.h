// Access to the game's process: lookup by executable name and single-transfer reads and
// writes of its memory at addresses given as hexadecimal texts; finding the game and telling
// its build; the level lock's change of its code.
//
// Errors are results and nothing is reported: a lookup that finds nothing gives 0, a failed
// read -1 (or the caller's default), a failed write 0.
//
// The game's process is opened when it is found (HoldGameProcess, LookForGame), and that one
// handle serves every transfer until the game ends. No transfer opens a process by its
// identifier: Windows hands a freed identifier to the next process, and a write meant for the
// game must never reach whichever program got its identifier after it ended. Transfers to any
// identifier but the held one (or kOwnProcess) fail, and so do all of them once the held
// process has ended.
#pragma once

#include <cstdint>
#include <optional>

#include "text/text.h"

// The process identifier that stands for the calling process itself.
constexpr std::int32_t kOwnProcess = -1;

// The th32ProcessID of the first process in the snapshot whose executable name equals name
// (ASCII case ignored when exactCase is 0), or 0.
std::int32_t FindProcessByName(const Text& name, std::int32_t exactCase);

// Opens processId with the rights the transfers need and keeps the handle until
// ReleaseGameProcess (dropping any held before). 1 when the process could be opened; -1 when
// it runs but refuses those rights (an elevated or protected game: then only its end can be
// waited for); 0 when there is no such process. Every transfer to processId fails unless the
// result is 1.
std::int32_t HoldGameProcess(std::int32_t processId);
// Closes the held handle; transfers to its identifier fail from then on.
void ReleaseGameProcess();
// From now on no write of any kind reaches the held process (reads still work): for a game
// build whose code the trainer does not know.
void ForbidGameWrites();
// The held process's identifier; 0 while none is held.
std::int32_t HeldGameProcessId();
// Whether a process is held and has ended since.
bool HeldGameEnded();

// What one look for the game found; the game is held unless the look found nothing.
enum class GameLook {
  kNotRunning,  // no process of the game's name (or it ended while it was looked at)
  kStarting,    // a game that has not put its code in place yet: look again soon (not held)
  kKnownBuild,  // the build the trainer was made for: read and written
  kOtherBuild,  // a build whose code the trainer does not know: read, never written
  kNoAccess,    // it runs but refuses the trainer's rights: nothing reaches it
};
// Drops the game held before, looks for "Quernhall.exe" and holds the first one listed. The
// process opened is checked to be the one listed under that name (its identifier may pass to
// another program between the list and the opening), and its code site tells its build.
GameLook LookForGame();

// The outcome of a change of the game's code site.
enum class CodeChange {
  kDone,            // the site holds the wanted code
  kNoGame,          // no game is held that may be read: it was not found, has ended or
                    // refuses the trainer; nothing was tried
  kOtherBuild,      // the site holds code the trainer does not know: nothing written
  kBusy,            // a game thread stayed inside the site: nothing written
  kThreadsRunning,  // a game thread could not be held still: nothing written
  kRefused,         // the game refused the write
};
// The level lock: on, the no-operation patch at the code site, then 0 into the level timer;
// off, the game's own instruction back (the timer is left alone). The code is changed only
// over one of the two forms the trainer knows and only while no thread of the game runs it.
CodeChange SetLevelLock(bool on);
// At the end of the run: where the held game still runs the trainer's patch at its code site,
// writes the game's own instruction back, as SetLevelLock does. An ended game, a game the
// trainer may not write and an unpatched site are left alone (kDone: nothing of ours is left).
CodeChange GiveBackGameCode();

// A hexadecimal address text, with or without a leading "0x", as a 32-bit address; 0 when
// the text is not a hexadecimal number.
std::int32_t AddressFromText(const Text& addressText);

// StrToIntExA of shlwapi.dll, looked up by name at each call. Returns its success flag;
// *result receives the number on success and is left alone otherwise.
std::int32_t ParseIntegerText(const Text& text, std::int32_t flags, std::int32_t* result);

// The byteCount bytes at address; an empty array on failure.
ByteArray ReadBytes(std::int32_t processId, std::int32_t address, std::int32_t byteCount);
// The four bytes at address as a signed integer; on failure fallback, or -1 without one.
std::int32_t ReadInt32(std::int32_t processId, std::int32_t address,
                       std::optional<std::int32_t> fallback = std::nullopt);
// 1 when all four bytes were written, else 0.
std::int32_t WriteInt32(std::int32_t processId, std::int32_t address, std::int32_t value);
// Writes the first byteCount bytes of bytes (0: all of them). 1 on success, else 0.
std::int32_t WriteBytes(std::int32_t processId, std::int32_t address, const ByteArray& bytes,
                        std::int32_t byteCount = 0);

// The portable rules behind the calls above.

// The text that StrToIntExA reads: "0x" put in front unless the text begins with exactly
// "0x" (so "0X12" becomes "0x0X12", which is not a number).
Text HexAddressText(const Text& addressText);

// The name of a snapshot entry: the bytes of its szExeFile field before the first zero byte,
// and at most the first 256 of them.
Text ProcessEntryName(const char* exeFileField, std::size_t fieldByteCount);

// Whether an entry's name is the sought name under the exactCase rule of FindProcessByName.
bool ProcessNameMatches(const Text& entryName, const Text& sought, std::int32_t exactCase);
