#include "ui/hotkeys.h"

#include <algorithm>

namespace {

constexpr std::int32_t kSampleRate = 22050;

void PutLittleEndian(ByteArray& out, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutTag(ByteArray& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

Text HotkeyTip(unsigned int virtualKey, bool registered) {
  Text key = virtualKey == kTaskLockKey ? "Ctrl+F1" : "Ctrl+F2";
  if (registered) return ConcatTexts("快捷键 ", key);
  return ConcatTexts(ConcatTexts("快捷键 ", key), " 已被其它程序占用");
}

ByteArray ToneWave(std::int32_t frequencyHz, std::int32_t durationMs) {
  frequencyHz = std::clamp(frequencyHz, 1, kSampleRate / 2);
  durationMs = std::clamp(durationMs, 0, 2000);
  const std::uint32_t sampleCount = static_cast<std::uint32_t>(kSampleRate * durationMs / 1000);
  ByteArray wave;
  wave.reserve(44 + sampleCount);
  PutTag(wave, "RIFF");
  PutLittleEndian(wave, 36 + sampleCount, 4);
  PutTag(wave, "WAVE");
  PutTag(wave, "fmt ");
  PutLittleEndian(wave, 16, 4);           // the format block's length
  PutLittleEndian(wave, 1, 2);            // PCM
  PutLittleEndian(wave, 1, 2);            // mono
  PutLittleEndian(wave, kSampleRate, 4);  // samples per second
  PutLittleEndian(wave, kSampleRate, 4);  // bytes per second
  PutLittleEndian(wave, 1, 2);            // bytes per sample
  PutLittleEndian(wave, 8, 2);            // bits per sample
  PutTag(wave, "data");
  PutLittleEndian(wave, sampleCount, 4);
  const std::uint32_t halfPeriod = std::max<std::uint32_t>(1, kSampleRate / frequencyHz / 2);
  const std::uint32_t fade = std::min<std::uint32_t>(sampleCount / 2, kSampleRate / 200);
  for (std::uint32_t i = 0; i < sampleCount; ++i) {
    std::uint32_t edge = std::min(i, sampleCount - 1 - i);
    std::uint32_t amplitude = edge < fade ? 40 * edge / fade : 40;
    bool high = (i / halfPeriod) % 2 == 0;
    wave.push_back(static_cast<std::uint8_t>(high ? 128 + amplitude : 128 - amplitude));
  }
  return wave;
}
