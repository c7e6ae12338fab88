// The two locks' hotkeys, free of any window: the keys and their names, the texts of their
// tooltips and the short tones that say whether a key turned its lock on or off.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

// The virtual-key codes of F1 and F2, pressed with Ctrl: the keys the locks start with.
constexpr unsigned int kTaskLockKey = 0x70;   // VK_F1: 任务时间不减
constexpr unsigned int kLevelLockKey = 0x71;  // VK_F2: 关卡时间锁定为零

// Modifier bits, the values RegisterHotKey takes (MOD_ALT, MOD_CONTROL, MOD_SHIFT).
constexpr unsigned int kModAlt = 1;
constexpr unsigned int kModControl = 2;
constexpr unsigned int kModShift = 4;

// A lock's key: a virtual-key code and its modifiers. Key 0 is no key at all (the lock then
// answers the mouse only).
struct Hotkey {
  unsigned int modifiers = 0;
  unsigned int key = 0;
  bool IsNone() const { return key == 0; }
  friend bool operator==(const Hotkey& a, const Hotkey& b) {
    return a.modifiers == b.modifiers && a.key == b.key;
  }
  friend bool operator!=(const Hotkey& a, const Hotkey& b) { return !(a == b); }
};

constexpr Hotkey kDefaultTaskHotkey{kModControl, kTaskLockKey};
constexpr Hotkey kDefaultLevelHotkey{kModControl, kLevelLockKey};

// Keys that stay the system's or the input method's whatever program is in front.
enum class ReservedKey {
  kNone,
  // Alt+F4, Alt+Tab, Alt+Esc, Ctrl+Esc (and Ctrl+Shift+Esc), Alt+Space: the shell's and the
  // window's own keys, with any further modifiers (Alt+Shift+Tab goes backwards).
  kSystem,
  // Ctrl+Space, which turns the input method on and off (Ctrl+Shift and Alt+Shift, which
  // change the input language, and every key with a Windows key are no hotkeys at all).
  kInputMethod,
};
ReservedKey ReservedKeyOf(Hotkey key);

// Whether a player may take this key: a key with a name, no modifiers but Ctrl, Alt and
// Shift, and at least one of them unless the key is one of F1 to F24; never a reserved key. A
// hotkey is taken from every program, so a key that types a character (a letter, a digit, a
// mark, the space) needs Ctrl or Alt: alone or with Shift alone it would stop the player
// typing it anywhere.
bool IsChoosableHotkey(Hotkey key);

// Whether the key types a character (with Shift, its other character).
bool TypesACharacter(unsigned int key);

// The key's name, such as "Ctrl+Shift+G", "F13" or "Alt+F4" (modifiers in the order Ctrl,
// Alt, Shift); "" for no key or a key that is not choosable. ASCII only.
Text HotkeyName(Hotkey key);

// Reads a name as HotkeyName writes it, in any letter case, with spaces around its parts and
// the modifiers in any order; "" is no key. False, and *key untouched, for anything else,
// including a key that is not choosable.
bool HotkeyFromName(std::string_view name, Hotkey* key);

// The tooltip of a lock's box: its key and how to change it; when another program holds
// that key, that the box only answers the mouse.
Text HotkeyTip(Hotkey key, bool registered);

// A short tone as a whole WAV file (PCM, 8 bits, mono), for PlaySound from memory: a square
// wave of frequencyHz lasting durationMs, with a short fade in and out so that it does not click.
ByteArray ToneWave(std::int32_t frequencyHz, std::int32_t durationMs);

// The tones of a toggle: higher for on, lower for off.
constexpr std::int32_t kLockOnToneHz = 1320;
constexpr std::int32_t kLockOffToneHz = 660;
constexpr std::int32_t kToneMs = 70;
