// The Other window "其它": the trainer's version and the update check. Modal: returns when
// the window is closed. The download it starts goes on after the window closes; its end
// still checks the signature, starts the new program and ends the trainer.
#pragma once

#include <windows.h>

#include <cstdint>

void OpenOtherWindow(HWND owner);

// The download's progress routine; runs on the download's worker thread.
std::int32_t OnDownloadProgress(std::int32_t total, std::int32_t done, std::int32_t percent,
                                std::int32_t speed);
