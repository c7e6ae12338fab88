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

HFONT LayoutFont(int dpi) {
  HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (dpi == kDesignDpi) return stock;
  // The stock font's height at 96 DPI, scaled: the system makes the stock font at the DPI it
  // started with, which need not be this one.
  static HFONT scaled = [dpi, stock] {
    LOGFONTW font{};
    if (!GetObjectW(stock, sizeof(font), &font)) return stock;
    HDC screen = GetDC(nullptr);
    const int systemDpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    font.lfHeight = MulDiv(MulDiv(font.lfHeight, kDesignDpi, systemDpi), dpi, kDesignDpi);
    HFONT made = CreateFontIndirectW(&font);
    return made != nullptr ? made : stock;
  }();
  return scaled;
}
