// The hotkeys' window-free parts: the tooltips' texts and the tones as WAV files.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/hotkeys.h"

namespace {

std::uint32_t LittleEndianAt(const ByteArray& bytes, std::size_t at, int byteCount) {
  std::uint32_t value = 0;
  for (int i = byteCount - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
  return value;
}

TEST(Hotkeys, TipsNameTheKeyAndWhetherItIsOurs) {
  EXPECT_EQ(HotkeyTip(kTaskLockKey, true), Text("快捷键 Ctrl+F1"));
  EXPECT_EQ(HotkeyTip(kLevelLockKey, true), Text("快捷键 Ctrl+F2"));
  EXPECT_EQ(HotkeyTip(kLevelLockKey, false), Text("快捷键 Ctrl+F2 已被其它程序占用"));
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
