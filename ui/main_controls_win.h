// The fourteen controls of the main window "PlinthwoodX5 v1.2": their classes, styles,
// places and texts, and the number boxes' filter of typed characters. The main window makes
// them at WM_CREATE; the start-up benchmark's reference window makes the same ones, so that
// the benchmark can tell the cost of the controls from the cost of the trainer's own start.
#pragma once

#include <windows.h>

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

// Creates every control in parent, in their tab order, as visible children with the
// default GUI font, laid out for dpi (window_scale_win.h); controls[i] receives the one of id
// kIdTaskTime + i (null if it failed).
void CreateMainControls(HWND parent, HWND (&controls)[kMainControlCount], int dpi = 96);

inline HWND MainControl(const HWND (&controls)[kMainControlCount], MainControlId id) {
  return controls[id - kIdTaskTime];
}
