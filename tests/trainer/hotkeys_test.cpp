// The hotkeys' window-free parts: the keys' names, the settings file, the tooltips' texts and
// the tones as WAV files.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/hotkeys.h"
#include "ui/settings.h"

namespace {

std::uint32_t LittleEndianAt(const ByteArray& bytes, std::size_t at, int byteCount) {
  std::uint32_t value = 0;
  for (int i = byteCount - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
  return value;
}

constexpr unsigned int kF(int n) {
  return 0x6F + static_cast<unsigned int>(n);
}

TEST(HotkeyNames, ReadAndWrittenByTheTable) {
  struct Case {
    const char* name;
    Hotkey key;
    const char* written;  // the name written back; null: as read
  } cases[] = {
      {"Ctrl+F1", {kModControl, kF(1)}, nullptr},
      {"Ctrl+Shift+G", {kModControl | kModShift, 'G'}, nullptr},
      {"F13", {0, kF(13)}, nullptr},
      {"F24", {0, kF(24)}, nullptr},
      {"Alt+F5", {kModAlt, kF(5)}, nullptr},
      {"Ctrl+Alt+F4", {kModControl | kModAlt, kF(4)}, nullptr},  // closes no window
      {"Ctrl+Tab", {kModControl, 0x09}, nullptr},
      {"Ctrl+Alt+Shift+0", {kModControl | kModAlt | kModShift, '0'}, nullptr},
      {"Shift+Delete", {kModShift, 0x2E}, nullptr},  // types nothing: Shift alone will do
      {"Shift+Num0", {kModShift, 0x60}, nullptr},
      {"Ctrl+Num+", {kModControl, 0x6B}, nullptr},  // the key's own '+' is no separator
      {"Alt+Num0", {kModAlt, 0x60}, nullptr},
      {"Ctrl+\\", {kModControl, 0xDC}, nullptr},
      {"Ctrl+=", {kModControl, 0xBB}, nullptr},  // '=' in a settings line's value
      {"Ctrl+PageDown", {kModControl, 0x22}, nullptr},
      {"ctrl+shift+g", {kModControl | kModShift, 'G'}, "Ctrl+Shift+G"},
      {" Shift + Ctrl + g ", {kModControl | kModShift, 'G'}, "Ctrl+Shift+G"},
      {"Control+f1", {kModControl, kF(1)}, "Ctrl+F1"},
      {"", {}, ""},  // no key
      {"  ", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hotkey read{99, 99};
    ASSERT_TRUE(HotkeyFromName(c.name, &read));
    EXPECT_EQ(read, c.key);
    EXPECT_EQ(HotkeyName(read), Text(c.written ? c.written : c.name));
  }
}

TEST(HotkeyNames, WhatIsNoChoosableKeyDoesNotRead) {
  const char* names[] = {
      "G",        // a letter alone would be taken from every program's typing
      "Shift+G",  // and so would a capital letter
      "Shift+;",
      "Shift+Space",
      "Esc",  // the dialog's own keys, alone
      "Delete",
      "F25",  // no such key
      "F0",
      "F100",
      "Ctrl+",     // no key
      "Ctrl+Alt",  // modifiers only
      "Ctrl",
      "Ctrl+Ctrl+G",  // a modifier twice
      "Ctrl+Banana",  // an unknown key
      "Ctrl+F1+F2",   // two keys
      "Win+G",        // not a modifier a player may take
      // The system's keys and the input method's (modifiers alone, such as Ctrl+Shift, are
      // no key at all).
      "Alt+F4",
      "Alt+Shift+F4",
      "Alt+Tab",
      "Alt+Shift+Tab",
      "Ctrl+Alt+Tab",
      "Alt+Esc",
      "Ctrl+Esc",
      "Ctrl+Shift+Esc",
      "Alt+Space",
      "Ctrl+Space",
      "Ctrl+Shift+Space",
      "Ctrl+Shift",
      "Alt+Shift",
      "+G",
      "Ctrl++",
      "Ctrl+GG",
      "Ctrl+\xC7\xE9",  // not ASCII
      "Ctrl+F1\x01",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Hotkey kept{kModAlt, 'Q'};
    EXPECT_FALSE(HotkeyFromName(name, &kept));
    EXPECT_EQ(kept, (Hotkey{kModAlt, 'Q'}));  // untouched
  }
}

// Every key that may be chosen has a name that reads back as itself, and nothing else has one.
TEST(HotkeyNames, EveryChoosableKeyRoundTrips) {
  int choosable = 0;
  for (unsigned int modifiers = 0; modifiers < 16; ++modifiers) {
    for (unsigned int vk = 0; vk < 0x100; ++vk) {
      Hotkey key{modifiers, vk};
      Text name = HotkeyName(key);
      if (!IsChoosableHotkey(key)) {
        EXPECT_EQ(name, "") << modifiers << " " << vk;
        continue;
      }
      ++choosable;
      Hotkey back;
      ASSERT_TRUE(HotkeyFromName(name, &back)) << name;
      EXPECT_EQ(back, key) << name;
      for (char c : name) EXPECT_TRUE(c > ' ' && c < 127) << name;  // plain ASCII, one word
    }
  }
  // 78 keys and F1 to F24 with each of the 7 modifier sets, and F1 to F24 alone; but not the
  // 48 keys that type a character (26 letters, 10 digits, 11 marks, the space) with Shift alone,
  // nor the 19 reserved ones: Space with the 6 other sets, Esc with all 7, Tab with the 4 that
  // hold Alt, F4 with Alt and with Alt+Shift.
  EXPECT_EQ(choosable, (78 + 24) * 7 + 24 - 48 - 19);
}

TEST(HotkeyNames, TheSystemsAndTheInputMethodsKeysAreReserved) {
  struct Case {
    Hotkey key;
    ReservedKey reserved;
  } cases[] = {
      {{kModAlt, kF(4)}, ReservedKey::kSystem},
      {{kModAlt | kModShift, kF(4)}, ReservedKey::kSystem},
      {{kModControl | kModAlt, kF(4)}, ReservedKey::kNone},
      {{kModControl, kF(4)}, ReservedKey::kNone},
      {{kModAlt, 0x09}, ReservedKey::kSystem},  // Alt+Tab
      {{kModControl, 0x09}, ReservedKey::kNone},
      {{kModAlt, 0x1B}, ReservedKey::kSystem},  // Alt+Esc
      {{kModControl, 0x1B}, ReservedKey::kSystem},
      {{kModControl | kModShift, 0x1B}, ReservedKey::kSystem},
      {{0, 0x1B}, ReservedKey::kNone},          // Esc alone: the dialog's own key
      {{kModAlt, 0x20}, ReservedKey::kSystem},  // Alt+Space: the window menu
      {{kModControl, 0x20}, ReservedKey::kInputMethod},
      {{kModControl | kModShift, 0x20}, ReservedKey::kInputMethod},
      {{kModControl | kModAlt, 0x20}, ReservedKey::kSystem},
      {{kModShift, 0x20}, ReservedKey::kNone},  // refused as a typed character
      {{kModControl | kModShift, 'G'}, ReservedKey::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key.modifiers << "+" << c.key.key);
    EXPECT_EQ(ReservedKeyOf(c.key), c.reserved);
    if (c.reserved != ReservedKey::kNone) EXPECT_FALSE(IsChoosableHotkey(c.key));
  }
}

TEST(HotkeySettings, FilesAreReadLineByLineWithDefaultsForWhatDoesNotRead) {
  const Hotkey ctrlF1 = kDefaultTaskHotkey, ctrlF2 = kDefaultLevelHotkey;
  const Hotkey shiftF7{kModShift, kF(7)}, ctrlShiftG{kModControl | kModShift, 'G'};
  struct Case {
    const char* why;
    std::string_view file;
    Hotkey task, level;
  } cases[] = {
      {"no file", "", ctrlF1, ctrlF2},
      {"as written", "TaskLock=Ctrl+Shift+G\r\nLevelLock=Shift+F7\r\n", ctrlShiftG, shiftF7},
      {"Unix lines, no last end", "TaskLock=Ctrl+Shift+G\nLevelLock=Shift+F7", ctrlShiftG, shiftF7},
      {"a broken line keeps the other", "TaskLock=Ctrl+Banana\r\nLevelLock=shift+f7\r\n", ctrlF1,
       shiftF7},
      {"cleared", "TaskLock=\r\nLevelLock=Shift+F7\r\n", {}, shiftF7},
      {"spaces, case, a section, comments",
       "\xEF\xBB\xBF[Hotkeys]\r\n; chosen\r\n  tasklock = ctrl + shift + g \r\n", ctrlShiftG,
       ctrlF2},
      {"the first line decides", "LevelLock=Shift+F7\nLevelLock=Ctrl+Shift+G\n", ctrlF1, shiftF7},
      {"a broken first line too", "LevelLock=F99\nLevelLock=Shift+F7\n", ctrlF1, ctrlF2},
      {"unknown lines", "Volume=3\nTaskLock\n=Ctrl+Shift+G\nTaskLockX=F5\n", ctrlF1, ctrlF2},
      {"binary", std::string_view("TaskLock=F5\0\nLevelLock=F6\n", 26), ctrlF1, {0, kF(6)}},
      {"a key alone", "TaskLock=G\n", ctrlF1, ctrlF2},
      {"the system's and the input method's keys", "TaskLock=Alt+F4\nLevelLock=Ctrl+Space\n",
       ctrlF1, ctrlF2},
      {"modifiers alone", "TaskLock=Ctrl+Shift\nLevelLock=Alt+Shift\n", ctrlF1, ctrlF2},
      // One key for both locks.
      {"the file's key wins over a default", "LevelLock=Ctrl+F1\n", {}, ctrlF1},
      {"and the other way", "TaskLock=Ctrl+F2\n", ctrlF2, {}},
      {"named twice: the level lock's default", "TaskLock=F5\nLevelLock=F5\n", {0, kF(5)}, ctrlF2},
      {"named twice, default taken", "TaskLock=Ctrl+F2\nLevelLock=Ctrl+F2\n", ctrlF2, {}},
      {"both cleared", "TaskLock=\nLevelLock=\n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    HotkeySettings got = HotkeySettingsFromFile(c.file);
    EXPECT_EQ(HotkeyName(got.task), HotkeyName(c.task));
    EXPECT_EQ(got.task, c.task);
    EXPECT_EQ(got.level, c.level);
  }
}

TEST(HotkeySettings, WrittenWholeAndReadBack) {
  HotkeySettings settings;
  EXPECT_EQ(HotkeySettingsFile(settings), "TaskLock=Ctrl+F1\r\nLevelLock=Ctrl+F2\r\n");
  settings.task = {kModControl | kModShift, 'G'};
  settings.level = {};
  const Text file = HotkeySettingsFile(settings);
  EXPECT_EQ(file, "TaskLock=Ctrl+Shift+G\r\nLevelLock=\r\n");
  HotkeySettings back = HotkeySettingsFromFile(file);
  EXPECT_EQ(back.task, settings.task);
  EXPECT_EQ(back.level, settings.level);
  // A file too long to be ours is read no further than its first 64 KiB.
  Text padded = ConcatTexts(Text(kLargestSettingsFile - 20, '\n'), "TaskLock=F5\nLevelLock=F6\n");
  HotkeySettings cut = HotkeySettingsFromFile(padded);
  EXPECT_EQ(cut.task, (Hotkey{0, kF(5)}));
  EXPECT_EQ(cut.level, kDefaultLevelHotkey);
}

TEST(Hotkeys, TipsNameTheKeyWhetherItIsOursAndHowToChangeIt) {
  EXPECT_EQ(HotkeyTip(kDefaultTaskHotkey, true), Text("快捷键 Ctrl+F1，右键单击更改"));
  EXPECT_EQ(HotkeyTip(Hotkey{kModControl | kModShift, 'G'}, true),
            Text("快捷键 Ctrl+Shift+G，右键单击更改"));
  EXPECT_EQ(HotkeyTip(kDefaultLevelHotkey, false),
            Text("快捷键 Ctrl+F2 已被其它程序占用，右键单击更改"));
  EXPECT_EQ(HotkeyTip(Hotkey{}, false), Text("无快捷键，右键单击设置"));
}

TEST(Hotkeys, TonesAreWholeWaveFilesThatDiffer) {
  for (std::int32_t hz : {kLockOnToneHz, kLockOffToneHz}) {
    ByteArray wave = ToneWave(hz, kToneMs);
    ASSERT_GE(wave.size(), 44u);
    EXPECT_EQ(std::memcmp(wave.data(), "RIFF", 4), 0);
    EXPECT_EQ(LittleEndianAt(wave, 4, 4), wave.size() - 8);  // what PlaySound checks
    EXPECT_EQ(std::memcmp(wave.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(LittleEndianAt(wave, 20, 2), 1u);  // PCM
    const std::uint32_t rate = LittleEndianAt(wave, 24, 4);
    EXPECT_EQ(std::memcmp(wave.data() + 36, "data", 4), 0);
    EXPECT_EQ(LittleEndianAt(wave, 40, 4), wave.size() - 44);
    EXPECT_NEAR((wave.size() - 44) * 1000.0 / rate, kToneMs, 0.1);
    EXPECT_EQ(wave[44], 128);  // faded in: no click
  }
  EXPECT_NE(ToneWave(kLockOnToneHz, kToneMs), ToneWave(kLockOffToneHz, kToneMs));
  EXPECT_EQ(ToneWave(kLockOnToneHz, 0).size(), 44u);
}

}  // namespace
