// The two locks' hotkeys, free of any window: the keys, the texts of their tooltips and the
// short tones that say whether a key turned its lock on or off.
#pragma once

#include <cstdint>

#include "text/text.h"

// The virtual-key codes of F1 and F2, pressed with Ctrl.
constexpr unsigned int kTaskLockKey = 0x70;   // VK_F1: 任务时间不减
constexpr unsigned int kLevelLockKey = 0x71;  // VK_F2: 关卡时间锁定为零

// The tooltip of a lock's box: its key, and when another program holds that key, that the box
// only answers the mouse.
Text HotkeyTip(unsigned int virtualKey, bool registered);

// A short tone as a whole WAV file (PCM, 8 bits, mono), for PlaySound from memory: a square
// wave of frequencyHz lasting durationMs, with a short fade in and out so that it does not click.
ByteArray ToneWave(std::int32_t frequencyHz, std::int32_t durationMs);

// The tones of a toggle: higher for on, lower for off.
constexpr std::int32_t kLockOnToneHz = 1320;
constexpr std::int32_t kLockOffToneHz = 660;
constexpr std::int32_t kToneMs = 70;
