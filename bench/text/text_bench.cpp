// Speed of the value library's searches and text building, each against a reference
// measured in the same run. Build it without sanitizers (tools/bench-text.sh).
#include <malloc.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "text/text.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
volatile long long sink;

// Reads a buffer larger than the caches, so that every run reads its text from memory:
// otherwise a 16 MiB text stays in the cache between runs and a 64 MiB one does not.
// (Reading, not writing: glibc's memset of a large block bypasses the caches.)
void EvictCaches() {
  static std::vector<char> scratch(256 * kMiB, 1);
  long long sum = 0;
  for (std::size_t i = 0; i < scratch.size(); i += 64) sum += scratch[i];
  sink = sum;
}

// Best of several runs (the machine is shared), in seconds.
double Seconds(const std::function<long long()>& work, int runs = 9) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    EvictCaches();
    const auto begin = std::chrono::steady_clock::now();
    sink = work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    best = std::min(best, took.count());
  }
  return best;
}

// The two measurements alternate, so that a busy moment of a shared machine hits both.
std::pair<double, double> SecondsAlternating(const std::function<long long()>& first,
                                             const std::function<long long()>& second,
                                             int runs = 25) {
  double bestFirst = 1e9, bestSecond = 1e9;
  for (int i = 0; i < runs; ++i) {
    bestFirst = std::min(bestFirst, Seconds(first, 1));
    bestSecond = std::min(bestSecond, Seconds(second, 1));
  }
  return {bestFirst, bestSecond};
}

// Lower-case letters and spaces; the needle (with upper-case letters) only at the end.
Text AsciiText(std::size_t size, const Text& needle) {
  std::mt19937 random(1);
  Text text(size - needle.size(), ' ');
  for (char& c : text) c = "abcdefghijklmnopqrstuvwxyz    "[random() % 30];
  return text + needle;
}

// Half of the bytes in two-byte GBK characters (0xB0-0xF7 lead, 0xA1-0xFE second byte),
// in runs mixed with ASCII words.
Text HalfGbkText(std::size_t size, const Text& needle) {
  std::mt19937 random(2);
  Text text;
  text.reserve(size);
  while (text.size() + needle.size() + 16 < size) {
    const int run = 1 + random() % 8;
    if (random() % 2) {
      for (int i = 0; i < run; ++i) {
        text.push_back(static_cast<char>(0xB0 + random() % 0x48));
        text.push_back(static_cast<char>(0xA1 + random() % 0x5E));
      }
    } else {
      for (int i = 0; i < 2 * run; ++i)
        text.push_back("abcdefghijklmnopqrstuvwxyz "[random() % 27]);
    }
  }
  text.append(size - needle.size() - text.size(), ' ');
  return text + needle;
}

long long MemmemPosition(const Text& text, const Text& needle) {
  const void* hit = memmem(text.data(), text.size(), needle.data(), needle.size());
  return hit ? static_cast<const char*>(hit) - text.data() + 1 : -1;
}

void CompareWithMemmem(const char* label, const Text& text, const Text& needle) {
  const auto [ours, reference] = SecondsAlternating([&] { return FindText(text, needle); },
                                                    [&] { return MemmemPosition(text, needle); });
  const double gb = text.size() / 1e9;
  const double ratio = (gb / ours) / (gb / reference);
  std::printf("%-34s FindText %6.2f GB/s, memmem %6.2f GB/s, ratio %.2f (target >= 0.5: %s)\n",
              label, gb / ours, gb / reference, ratio, ratio >= 0.5 ? "met" : "MISSED");
  if (FindText(text, needle) != MemmemPosition(text, needle)) std::printf("  position differs!\n");
}

}  // namespace

int main() {
  // Keep freed memory in the process: otherwise every run of a big append gets fresh pages
  // from the kernel, and the figures measure glibc's mmap policy rather than the appends.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  const Text needle = "XQZJKVWYX";  // 9 bytes
  const Text ascii64 = AsciiText(64 * kMiB, needle);
  CompareWithMemmem("64 MiB ASCII, 9-byte needle:", ascii64, needle);

  const Text gbkNeedle = "\xB0\xA1XQZJKVW";  // 9 bytes, a GBK character first
  const Text gbk64 = HalfGbkText(64 * kMiB, gbkNeedle);
  CompareWithMemmem("64 MiB half GBK, 9-byte needle:", gbk64, gbkNeedle);

  const Text ascii16 = AsciiText(16 * kMiB, needle);
  const auto [small, large] = SecondsAlternating([&] { return FindText(ascii16, needle); },
                                                 [&] { return FindText(ascii64, needle); });
  std::printf("FindText 16 MiB %.2f ms, 64 MiB %.2f ms: ratio %.2f (target <= 4.4: %s)\n",
              small * 1e3, large * 1e3, large / small, large / small <= 4.4 ? "met" : "MISSED");

  const auto [memmemSmall, memmemLarge] =
      SecondsAlternating([&] { return MemmemPosition(ascii16, needle); },
                         [&] { return MemmemPosition(ascii64, needle); });
  std::printf("  memmem on the same texts: 16 MiB %.2f ms, 64 MiB %.2f ms: ratio %.2f\n",
              memmemSmall * 1e3, memmemLarge * 1e3, memmemLarge / memmemSmall);

  const Text gbk16 = HalfGbkText(16 * kMiB, gbkNeedle);
  const auto [gbkSmall, gbkLarge] = SecondsAlternating([&] { return FindText(gbk16, gbkNeedle); },
                                                       [&] { return FindText(gbk64, gbkNeedle); });
  std::printf("FindText half GBK 16 MiB %.2f ms, 64 MiB %.2f ms: ratio %.2f\n", gbkSmall * 1e3,
              gbkLarge * 1e3, gbkLarge / gbkSmall);

  // All lead bytes: the boundary count before a hit must stay bounded (a single scan back
  // to the region start), and dense hits must not cost a search call each.
  const Text highRun = Text(16 * kMiB - 1, '\xB0') + "a";
  const Text leadThenA = Text("\xB0") + "a";
  const double high = Seconds([&] { return FindText(highRun, leadThenA); }, 3);
  const double highBack =
      Seconds([&] { return FindTextBackward(highRun, Text("\xB0\xB0\xB0")); }, 3);
  std::printf(
      "16 MiB of 0xB0 bytes: FindText %.2f ms, FindTextBackward (a hit at every "
      "character) %.2f ms\n",
      high * 1e3, highBack * 1e3);

  const double ignoring = Seconds([&] { return FindText(ascii64, needle, 1, true); }, 3);
  std::printf("64 MiB ASCII, ignoring case: %.2f GB/s (no target)\n", 64 * kMiB / 1e9 / ignoring);
  const double backward = Seconds([&] { return FindTextBackward(ascii64, needle); }, 3);
  std::printf("64 MiB ASCII, FindTextBackward: %.2f GB/s (no target)\n",
              64 * kMiB / 1e9 / backward);

  // Building a text by appending short pieces, as percent-encoding and link scanning do;
  // the reference appends to a text whose room was reserved first.
  const Text piece = "%E7%89";
  auto build = [&](std::size_t size, bool reserve) {
    return [&piece, size, reserve] {
      Text text;
      if (reserve) text.reserve(size + piece.size());
      while (text.size() < size) AppendText(text, piece);
      return static_cast<long long>(text.size());
    };
  };
  const auto [build4, build16] =
      SecondsAlternating(build(4 * kMiB, false), build(16 * kMiB, false));
  const auto [reserved4, reserved16] =
      SecondsAlternating(build(4 * kMiB, true), build(16 * kMiB, true));
  std::printf(
      "Appending 6-byte pieces: 4 MiB %.2f ms, 16 MiB %.2f ms: ratio %.2f (linear: 4, "
      "quadratic: 16)\n",
      build4 * 1e3, build16 * 1e3, build16 / build4);
  std::printf("  the same into reserved room: 4 MiB %.2f ms, 16 MiB %.2f ms: ratio %.2f\n",
              reserved4 * 1e3, reserved16 * 1e3, reserved16 / reserved4);
  return 0;
}
