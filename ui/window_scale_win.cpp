#include "ui/window_scale_win.h"

#include <algorithm>

namespace {

// What the classic frame takes of a window with a caption and a fixed border: 3 pixels of
// border on each side, and a caption of 19 (measured under Wine's default metrics: 292 x 192
// outside, 286 x 167 inside).
constexpr int kClassicFrameWidth = 6;
constexpr int kClassicFrameHeight = 25;

}  // namespace

int LayoutDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return std::max(dpi, kDesignDpi);
}

SIZE OuterWindowSize(DWORD style, int outerWidth, int outerHeight, int dpi) {
  RECT needed{0, 0, Scaled(outerWidth - kClassicFrameWidth, dpi),
              Scaled(outerHeight - kClassicFrameHeight, dpi)};
  SIZE size{Scaled(outerWidth, dpi), Scaled(outerHeight, dpi)};
  if (AdjustWindowRectEx(&needed, style, FALSE, 0)) {
    size.cx = std::max<LONG>(size.cx, needed.right - needed.left);
    size.cy = std::max<LONG>(size.cy, needed.bottom - needed.top);
  }
  return size;
}

HFONT LayoutFont() {
  // The system makes its GUI font for the DPI it runs at, which is the layout's DPI whenever
  // that is above 96 (Windows 7 and Wine scale its point size): it grows with the layout.
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}
