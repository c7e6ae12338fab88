// page_request of one large body against a bare WinINet loop that reads the same address
// 16 KiB at a time into a buffer it keeps, in alternating rounds within one process, from
// the test server that PLINTH_TEST_SERVER names (bench/page/run.sh starts it):
//   page_fetch_bench.exe <bytes> [rounds (5)]
// Prints each round's MB/s, the medians and their ratio; exit code 1 when a body is wrong.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "http/http_class.h"
#include "http/url_parts.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The reference: the same request through WinINet directly, no worker, no checks.
std::size_t BareLoop(const Text& address) {
  HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectA(session, page::url_host(address, true).c_str(),
                                          static_cast<INTERNET_PORT>(page::url_port(address)),
                                          nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, nullptr, page::url_path(address).c_str(),
                                       "HTTP/1.1", nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
  std::vector<std::uint8_t> body;
  if (request && HttpSendRequestA(request, nullptr, 0, nullptr, 0)) {
    std::size_t size = 0;
    for (;;) {
      body.resize(size + 16384);
      DWORD read = 0;
      if (!InternetReadFile(request, body.data() + size, 16384, &read) || read == 0) break;
      size += read;
      body.resize(size);
    }
    body.resize(size);
  }
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return body.size();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* server = std::getenv("PLINTH_TEST_SERVER");
  if (argc < 2 || server == nullptr) return 2;
  const std::size_t expected = std::strtoull(argv[1], nullptr, 10);
  const Text address = ConcatTexts("http://", server, "/data/", argv[1]);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  HTTP类 client;
  std::vector<double> ours, bare;
  for (int round = 0; round < rounds; ++round) {
    // The order turns every round, so that neither always runs after the other.
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (round + turn) % 2 == 0;
      const double start = Now();
      const std::size_t got = oursNow ? client.page_request(address).size() : BareLoop(address);
      const double seconds = Now() - start;
      if (got != expected) {
        std::printf("%s read %zu bytes, not %zu\n", oursNow ? "page_request" : "bare loop", got,
                    expected);
        return 1;
      }
      (oursNow ? ours : bare).push_back(static_cast<double>(got) / seconds / 1e6);
    }
    std::printf("round %d: page_request %.1f MB/s, bare loop %.1f MB/s\n", round + 1, ours.back(),
                bare.back());
  }
  std::printf(
      "page_request of %zu bytes: median %.1f MB/s against the bare 16 KiB loop's %.1f "
      "MB/s: %.2fx (target >= 0.90)\n",
      expected, Median(ours), Median(bare), Median(ours) / Median(bare));
  return 0;
}
