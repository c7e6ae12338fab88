// Every window's controls come from a table of control specs laid out at 96 DPI: their kinds,
// places, sizes and texts, scaled to the window's DPI as they are made (window_scale_win.h).
// A label may take its height from its text, measured as it will be drawn, so that a longer
// text or a larger font grows the label instead of cutting its last lines.
//
// The fourteen controls of the main window "PlinthwoodX5 v1.2" are such a table. The main
// window makes them at WM_CREATE; the start-up benchmark's reference window makes the same
// ones, so that the benchmark can tell the cost of the controls from the cost of the trainer's
// own start.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

enum class ControlKind {
  kCheckBox,
  kButton,
  kGroupBox,
  kLabel,
  kNumberBox,  // an edit box that drops typed characters other than digits, "-" and "."
  kProgressBar,
};

enum ControlFlags : unsigned int {
  // A label as high as its text (at least `height`): the text measured as the label draws it,
  // broken into lines at the label's width in its font (a word too long for a line broken
  // too), and the label shows it without taking "&" for an access key. The label also makes
  // room for the tallest of `alsoFits`.
  kFitsText = 1,
  // `y` is the gap below the control before it in the table rather than a place.
  kBelowPrevious = 2,
};

struct ControlSpec {
  int id;  // the control's identifier (its HMENU)
  ControlKind kind;
  int x, y, width, height;  // in the parent's client area at 96 DPI
  const char* text;         // GBK
  unsigned int flags = 0;
  // kFitsText: the other texts the label may be given later.
  const std::wstring* alsoFits = nullptr;
  std::size_t alsoFitsCount = 0;
};

// Creates the table's controls in parent, in its order (the tab order), as visible children
// with the layout font, laid out for dpi; controls[i] receives the one made from specs[i] (null
// if it failed). Returns how far down the client area the lowest of them reaches.
int CreateControls(HWND parent, const ControlSpec* specs, std::size_t count, HWND* controls,
                   int dpi);

template <std::size_t N>
int CreateControls(HWND parent, const ControlSpec (&specs)[N], HWND (&controls)[N], int dpi) {
  return CreateControls(parent, specs, N, controls, dpi);
}

enum MainControlId : int {
  kIdTaskTime = 101,
  kIdLevelTime,
  kIdHiddenButton,
  kIdGroup,
  kIdLabel1,
  kIdEdit1,
  kIdLabel2,
  kIdEdit2,
  kIdLabel3,
  kIdEdit3,
  kIdReadButton,
  kIdSaveButton,
  kIdLabel4,
  kIdLabel5,
};
constexpr int kMainControlCount = kIdLabel5 - kIdTaskTime + 1;

// Creates the main window's controls in parent, laid out for dpi; controls[i] receives the one
// of id kIdTaskTime + i (null if it failed).
void CreateMainControls(HWND parent, HWND (&controls)[kMainControlCount], int dpi = 96);

inline HWND MainControl(const HWND (&controls)[kMainControlCount], MainControlId id) {
  return controls[id - kIdTaskTime];
}
