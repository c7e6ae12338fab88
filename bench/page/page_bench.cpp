// The page side's scans must grow linearly: the link scan on pages of 10,000 and 100,000
// links, and url_encode / url_decode of 4 MiB and 16 MiB texts. For each pair it prints
// the times, the ratio of the larger input's time to the smaller's and the limit (1.2
// times the ratio of the sizes); the exit code is 1 when a ratio is over its limit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "http/link_scan.h"
#include "http/percent.h"

namespace {

volatile unsigned evictionSum;  // keeps the sweep from being optimised away

// Every run starts with cold caches, so that an input that fits the processor's cache
// is not favoured over one that does not.
void EvictCaches() {
  static std::vector<unsigned char> sweep(256u << 20, 1);
  unsigned sum = 0;
  for (std::size_t i = 0; i < sweep.size(); i += 64) sum += ++sweep[i];
  evictionSum = sum;
}

struct Pair {
  double small;  // seconds for one call
  double large;
};

double Seconds(const std::function<void()>& work, int repeats) {
  EvictCaches();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) work();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / repeats;
}

// The best of nine rounds for each input, interference only ever adding time. The two
// alternate, and the smaller one is called `repeats` times a round so that both run
// about as long and meet the shared machine's interruptions alike.
Pair TimePair(const std::function<void()>& small, int repeats, const std::function<void()>& large) {
  Pair best{1e9, 1e9};
  for (int round = 0; round < 9; ++round) {
    best.small = std::min(best.small, Seconds(small, repeats));
    best.large = std::min(best.large, Seconds(large, 1));
  }
  return best;
}

// A page with linkCount links of the kinds pages mix: absolute, relative, with an image,
// untidy, and text between them.
Text PageOf(int linkCount) {
  Text page = "<html><body>\r\n";
  for (int i = 0; i < linkCount; ++i) {
    Text n = NumberToText(static_cast<std::int32_t>(i));
    switch (i % 4) {
      case 0:
        page += "<li><a href=\"/item/" + n + ".htm\" class=x>Item " + n + "</a> 说明\r\n";
        break;
      case 1:
        page += "<a href=d/" + n + ".htm><b>Bold</b></a>\r\n";
        break;
      case 2:
        page += "<A HREF=\"http://other/" + n + "\"><IMG SRC=\"i/" + n + ".gif\"></A>\r\n";
        break;
      default:
        page += "<p>text <a class=\"c\" href=\"x" + n + "\">Mixed</a></p>\r\n";
        break;
    }
  }
  return page + "</body></html>\r\n";
}

// Bytes of every kind: kept letters, escaped marks and GBK characters.
Text TextOf(std::size_t byteCount) {
  static const Text kPiece = "Abc 9-_.~/中文字符?&=%+\n";
  Text text;
  text.reserve(byteCount + kPiece.size());
  while (text.size() < byteCount) text += kPiece;
  text.resize(byteCount);
  return text;
}

bool Report(const char* what, const char* small, const char* large, double sizeRatio, Pair time) {
  const double smallTime = time.small, largeTime = time.large;
  double ratio = largeTime / smallTime;
  double limit = 1.2 * sizeRatio;
  bool linear = ratio <= limit;
  std::printf("%-11s %s: %8.4f s   %s: %8.4f s   ratio %6.2f (limit %5.2f)  %s\n", what, small,
              smallTime, large, largeTime, ratio, limit, linear ? "linear" : "NOT LINEAR");
  return linear;
}

}  // namespace

int main() {
#ifdef __GLIBC__
  // Keep freed blocks for reuse at both sizes. Otherwise glibc maps the larger outputs
  // afresh on every run while the smaller ones reuse its heap, and the first touch of
  // fresh pages (dear in a virtual machine) is timed instead of the scan.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  const Text address = "http://host/dir/page.htm";
  bool linear = true;

  const Text smallPage = PageOf(10000), largePage = PageOf(100000);
  int smallFound = 0, largeFound = 0;
  Pair scan = TimePair([&] { smallFound = page::ScanLinks(smallPage, address).Count(); }, 10,
                       [&] { largeFound = page::ScanLinks(largePage, address).Count(); });
  if (smallFound != 10000 || largeFound != 100000) {
    std::printf("link scan found %d and %d links\n", smallFound, largeFound);
    return 1;
  }
  linear &=
      Report("page_links", "10,000 links", "100,000 links",
             static_cast<double>(largePage.size()) / static_cast<double>(smallPage.size()), scan);

  const Text smallText = TextOf(4u << 20), largeText = TextOf(16u << 20);
  Text smallEncoded, largeEncoded;
  Pair encode = TimePair([&] { smallEncoded = page::url_encode(smallText); }, 4,
                         [&] { largeEncoded = page::url_encode(largeText); });
  linear &= Report("url_encode", "4 MiB", "16 MiB", 4.0, encode);

  Text smallDecoded, largeDecoded;
  Pair decode = TimePair([&] { smallDecoded = page::url_decode(smallEncoded); }, 4,
                         [&] { largeDecoded = page::url_decode(largeEncoded); });
  if (smallDecoded != smallText || largeDecoded != largeText) {
    std::printf("url_decode did not give the texts back\n");
    return 1;
  }
  linear &= Report("url_decode", "4 MiB", "16 MiB", 4.0, decode);
  return linear ? 0 : 1;
}
