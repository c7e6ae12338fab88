// The windows are laid out in pixels at 96 DPI for the classic frame (Windows XP's, and
// Wine's default). Where the system draws a thicker frame or a taller caption (Windows 10 and
// 11), or runs at a higher DPI without scaling the program's windows itself (Windows 7 at
// 125 %, Wine with a higher LogPixels), the same layout is kept whole: the outer size grows
// just enough for the client area the layout needs, and at a higher DPI every place, size
// and the font scale by DPI / 96.
#pragma once

#include <windows.h>

constexpr int kDesignDpi = 96;

// The DPI the windows are laid out for: the screen's as this program sees it. Windows 8.1 and
// later tell a program that declares no DPI awareness 96 and scale its windows themselves.
int LayoutDpi();

// A length of the 96-DPI layout at dpi, rounded as MulDiv rounds.
inline int Scaled(int length, int dpi) {
  return dpi == kDesignDpi ? length : MulDiv(length, dpi, kDesignDpi);
}

// The outer size of a window of this style whose layout gives it outerWidth x outerHeight
// (frame and caption included) at 96 DPI with the classic frame: that size at dpi, or, where
// the system's frame leaves less than the layout's client area at dpi, the size that gives
// exactly that client area.
SIZE OuterWindowSize(DWORD style, int outerWidth, int outerHeight, int dpi);

// The font of every control of both windows: the system's GUI font, which the system makes
// for the DPI it runs at.
HFONT LayoutFont();
