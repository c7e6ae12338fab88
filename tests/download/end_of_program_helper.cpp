// A small program with the trainer's global state and exit routine, ended by a close of
// its window while the HTTP object waits (download_tests starts it and closes it):
//   end_of_program_helper.exe <page|timed|start|download> <folder>
// The events go, one line each, to <folder>events.log: "waiting" before the call, what the
// call returned, each progress report, "loop ended" and each run of the exit routine.
#include <windows.h>

#include <cstdlib>
#include <mutex>

#include "globals/exit_hook.h"
#include "globals/globals.h"
#include "text/text.h"
#include "text/win/win.h"

namespace {

Text Mode;
Text Folder;
std::mutex LogLock;

void Log(const Text& line) {
  std::lock_guard<std::mutex> guard(LogLock);
  UniqueHandle file(CreateFileW(WideFromText(ConcatTexts(Folder, "events.log")).c_str(),
                                FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const Text text = ConcatTexts(line, "\n");
  DWORD wrote = 0;
  if (file) WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

Text Url(const Text& path) {
  const char* server = std::getenv("PLINTH_TEST_SERVER");
  return ConcatTexts("http://", server ? server : "", path);
}

std::int32_t OnProgress(std::int32_t total, std::int32_t done, std::int32_t percent,
                        std::int32_t speed) {
  Log(ConcatTexts("report ", NumberToText(total), " ", NumberToText(done), " ",
                  NumberToText(percent), " ", NumberToText(speed)));
  return 1;
}

// Runs the operation that the close interrupts, inside a window handler as the trainer's
// own handlers would.
void RunOperation() {
  Log("waiting");
  if (Mode == "page") {
    // About 4 KiB a second: the body takes minutes, read 512 bytes at a time.
    ByteArray body = HttpClient->page_request(Url("/data/2000000?drip=1000&id=end-page"));
    Log(ConcatTexts("page returned ", NumberToText(static_cast<std::int32_t>(body.size()))));
  } else if (Mode == "timed") {
    ByteArray body = HttpClient->page_request_timed(Url("/page/silent?id=end-timed"), "", "", "",
                                                    "", "", "", 60);
    Log(ConcatTexts("timed returned ", NumberToText(static_cast<std::int32_t>(body.size()))));
  } else if (Mode == "start") {
    std::int32_t started = HttpClient->download(OnProgress, Url("/page/silent?id=end-start"),
                                                ConcatTexts(Folder, "start.bin"), 0, 1);
    Log(ConcatTexts("download returned ", NumberToText(started)));
  } else if (Mode == "download") {
    std::int32_t started =
        HttpClient->download(OnProgress, Url("/data/1000000?stall=65536&id=end-download"),
                             ConcatTexts(Folder, "download.bin"), 0, 1);
    Log(ConcatTexts("download returned ", NumberToText(started)));
  }
}

constexpr UINT kRun = WM_APP + 7;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRun:
      RunOperation();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void NoteGlobalsReleased() {
  Log("released");
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Mode = argv[1];
  Folder = ConcatTexts(argv[2], "\\");
  CreateGlobals();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"PlinthEndOfProgramTest";
  RegisterClassW(&windowClass);
  HWND window =
      CreateWindowExW(0, windowClass.lpszClassName, WideFromText(Mode).c_str(), WS_OVERLAPPEDWINDOW,
                      0, 0, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) return 3;
  PostMessageW(window, kRun, 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Log("loop ended");
  // Returning runs the exit routine (registered with atexit), as the trainer's end does.
  return 0;
}
