// The Other window "其它": the trainer's version and the update check, with the display of
// the update flow (update/update_flow_win.h). The download it starts goes on after the window
// closes; its end still checks the signature, starts the new program and ends the trainer.
#pragma once

#include <windows.h>

#include <cstdint>

// Opens the window, modal and without an owner: the thread's other windows are disabled
// until it closes, and the one that was active is active again then. Returns when the
// window has been closed.
void OpenOtherWindow();

// The display of the update's download, on its worker thread: each report but the
// completion's, and then the install's outcome (update/update_flow_win.h).
std::int32_t OnDownloadProgress(std::int32_t total, std::int32_t done, std::int32_t percent,
                                std::int32_t speed);
enum class UpdateInstall;
void ShowInstallOutcome(UpdateInstall outcome);
