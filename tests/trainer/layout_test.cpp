// The windows under other frames and DPIs than the classic 96-DPI one they were laid out
// for: Windows 10's window metrics, a 30-pixel caption, 120 and 144 DPI without the system
// scaling the window. Each case writes the metrics into the prefix's registry (this suite runs
// in a prefix of its own, tests/trainer/own_prefix.sh) and starts the real trainer; every
// control must lie as far inside the client area as under the classic frame and show its
// whole text, measured with the control's own font.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/trainer/driver.h"

namespace {

const std::wstring kCaption = L"PlinthwoodX5 v1.2";
const wchar_t kMetricsKey[] = L"Control Panel\\Desktop\\WindowMetrics";
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

int Scaled(int length, int dpi) {
  return MulDiv(length, dpi, 96);
}

// One registry value, set for the life of this object and then put back as it was.
class RegistryValue {
 public:
  RegistryValue(const wchar_t* key, const wchar_t* name) : name_(name) {
    RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                    nullptr);
    DWORD size = sizeof(old_);
    had_ = RegQueryValueExW(key_, name, nullptr, &oldType_, old_, &size) == ERROR_SUCCESS;
    oldSize_ = size;
  }
  ~RegistryValue() {
    if (had_) {
      RegSetValueExW(key_, name_, 0, oldType_, old_, oldSize_);
    } else {
      RegDeleteValueW(key_, name_);
    }
    RegCloseKey(key_);
  }
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;
  void SetText(const wchar_t* text) {
    RegSetValueExW(key_, name_, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }
  void Remove() { RegDeleteValueW(key_, name_); }
  void SetNumber(DWORD number) {
    RegSetValueExW(key_, name_, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof(number));
  }

 private:
  HKEY key_ = nullptr;
  const wchar_t* name_;
  bool had_ = false;
  DWORD oldType_ = 0, oldSize_ = 0;
  BYTE old_[256] = {};
};

struct Setting {
  const char* name;
  // WindowMetrics values as Windows stores them (minus fifteen times the pixels at 96 DPI);
  // null: none, the system's default (Wine's: the classic frame).
  const wchar_t* captionHeight;
  const wchar_t* borderWidth;
  const wchar_t* paddedBorderWidth;
  int dpi;
};

const Setting kSettings[] = {
    {"classic frame, 96 DPI", nullptr, nullptr, nullptr, 96},
    // Windows 10 and 11: a 22-pixel caption, a border of 1 and a padded border of 4.
    {"Windows 10 metrics", L"-330", L"-15", L"-60", 96},
    {"30-pixel caption", L"-450", nullptr, nullptr, 96},
    {"120 DPI", nullptr, nullptr, nullptr, 120},
    {"144 DPI", nullptr, nullptr, nullptr, 144},
};

// The prefix's registry as the setting asks, for the processes started meanwhile.
class AppliedSetting {
 public:
  explicit AppliedSetting(const Setting& setting)
      : caption_(kMetricsKey, L"CaptionHeight"),
        captionWidth_(kMetricsKey, L"CaptionWidth"),
        border_(kMetricsKey, L"BorderWidth"),
        padded_(kMetricsKey, L"PaddedBorderWidth"),
        logPixels_(kDesktopKey, L"LogPixels") {
    auto set = [](RegistryValue& value, const wchar_t* text) {
      if (text) {
        value.SetText(text);
      } else {
        value.Remove();
      }
    };
    set(caption_, setting.captionHeight);
    set(captionWidth_, setting.captionHeight);
    set(border_, setting.borderWidth);
    set(padded_, setting.paddedBorderWidth);
    logPixels_.SetNumber(static_cast<DWORD>(setting.dpi));
  }

 private:
  RegistryValue caption_, captionWidth_, border_, padded_, logPixels_;
};

enum class Kind { kCheckBox, kButton, kGroupBox, kLabel, kEdit, kProgress };

// A control as laid out at 96 DPI, in its window's client area.
struct Designed {
  int x, y, width, height;
  Kind kind;
  const wchar_t* text;  // null: whatever it shows
};

const Designed kMainControls[] = {
    {168, 40, 112, 16, Kind::kCheckBox, L"任务时间不减"},
    {168, 16, 120, 16, Kind::kCheckBox, L"关卡时间锁定为零"},
    {160, 0, 8, 8, Kind::kButton, L""},  // hidden: too small to be read by design
    {8, 8, 152, 152, Kind::kGroupBox, L"通常修改"},
    {16, 30, 32, 16, Kind::kLabel, L"金币:"},
    {48, 24, 104, 24, Kind::kEdit, L""},
    {16, 62, 32, 24, Kind::kLabel, L"精灵:"},
    {48, 61, 104, 24, Kind::kEdit, L""},
    {17, 97, 32, 16, Kind::kLabel, L"石头:"},
    {48, 94, 104, 24, Kind::kEdit, L""},
    {16, 126, 64, 24, Kind::kButton, L"读取数值"},
    {88, 126, 64, 24, Kind::kButton, L"保存数值"},
    {160, 119, 56, 24, Kind::kLabel, L"游戏检测:"},
    {192, 136, 120, 24, Kind::kLabel, nullptr},  // the game's status
};
// What the classic frame leaves of the two windows' outer sizes (292 x 192, 235 x 88).
constexpr SIZE kMainClient{286, 167};
constexpr SIZE kOtherClient{229, 63};

const Designed kOtherControls[] = {
    {16, 16, 56, 24, Kind::kButton, L"检查更新"},
    {128, 8, 88, 16, Kind::kLabel, L"当前版本:V1.2"},
    {152, 40, 72, 16, Kind::kLabel, L"By.Orrelwick"},
};

// How far a control's text reaches past the room it has (negative: room to spare), and the
// height of its font.
struct Fit {
  int overflowX = 0, overflowY = 0;
  int fontHeight = 0;
};

// The text's extent in the controls' font: the system's GUI font, which the system makes for
// the DPI it starts a program at. This program started at 96 DPI, so its GUI font's height is
// scaled as the system scales it (point sizes: the same as MulDiv for the GUI font's 9 points).
// Wine tells no other process about a window's font; that the controls draw with this size is
// seen on the screen (TextRows).
SIZE TextExtent(const std::wstring& text, int dpi, int* fontHeight) {
  LOGFONTW font{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  font.lfHeight = MulDiv(font.lfHeight, dpi, 96);
  *fontHeight = font.lfHeight;
  HFONT scaled = CreateFontIndirectW(&font);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, scaled);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  extent.cy = metrics.tmHeight;
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(scaled);
  return extent;
}

// How many pixel rows of the control, as the screen shows it, hold dark (text) pixels, from
// the first to the last.
int TextRows(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  HDC screen = GetDC(nullptr);
  int first = -1, last = -1;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      COLORREF c = GetPixel(screen, x, y);
      if (GetRValue(c) < 0x60 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  ReleaseDC(nullptr, screen);
  return first < 0 ? 0 : last - first + 1;
}

// Checks every control of a window against its design at dpi: in place and as much of it
// inside the client area as under the classic frame. Returns how each control's text fits.
std::vector<Fit> CheckControls(HWND window, const Designed* controls, std::size_t count,
                               SIZE classicClient, int dpi) {
  std::vector<Fit> fits(count);
  RECT client{};
  GetClientRect(window, &client);
  for (std::size_t i = 0; i < count; ++i) {
    const Designed& d = controls[i];
    SCOPED_TRACE(testing::Message() << "control at " << d.x << "," << d.y);
    HWND control = ControlAt(window, Scaled(d.x, dpi), Scaled(d.y, dpi));
    EXPECT_NE(control, nullptr);
    if (control == nullptr) continue;
    RECT rect = ClientRectOf(control);
    EXPECT_EQ(rect.right - rect.left, Scaled(d.width, dpi));
    EXPECT_EQ(rect.bottom - rect.top, Scaled(d.height, dpi));
    const LONG visibleRight = std::min<LONG>(rect.right, client.right);
    const LONG visibleBottom = std::min<LONG>(rect.bottom, client.bottom);
    EXPECT_GE(visibleRight - rect.left,
              Scaled(std::min<int>(d.x + d.width, classicClient.cx) - d.x, dpi));
    EXPECT_GE(visibleBottom - rect.top,
              Scaled(std::min<int>(d.y + d.height, classicClient.cy) - d.y, dpi));
    if (d.kind == Kind::kEdit || d.kind == Kind::kProgress || d.width <= 8) continue;
    std::wstring text = TextOf(control);
    if (d.text != nullptr) EXPECT_EQ(text, d.text);
    if (text.empty()) continue;
    SIZE extent = TextExtent(text, dpi, &fits[i].fontHeight);
    // Room the control's own drawing takes besides the text: the check box's square and gap,
    // a button's edges, the group box's indents.
    int room = 0;
    if (d.kind == Kind::kCheckBox) room = Scaled(13 + 4, dpi);
    if (d.kind == Kind::kButton) room = Scaled(4, dpi);
    if (d.kind == Kind::kGroupBox) room = Scaled(16, dpi);
    fits[i].overflowX = extent.cx + room - (visibleRight - rect.left);
    fits[i].overflowY =
        extent.cy - (d.kind == Kind::kGroupBox ? Scaled(d.height, dpi) : visibleBottom - rect.top);
  }
  return fits;
}

// Each text fits at least as well as in the classic 96-DPI window, enlarged: a text that
// fitted there fits (a pixel of the font's rounding aside), and one that Wine's font already
// cut there is cut no more, in proportion.
void ExpectFitsAsDesigned(const std::vector<Fit>& fits, const std::vector<Fit>& classic,
                          const Designed* controls, int dpi) {
  for (std::size_t i = 0; i < fits.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "text of the control at " << controls[i].x << ","
                                    << controls[i].y << ", font height " << fits[i].fontHeight);
    const int rounding = dpi > 96 ? Scaled(1, dpi) : 0;
    EXPECT_LE(fits[i].overflowX, std::max(0, Scaled(classic[i].overflowX, dpi)) + rounding);
    EXPECT_LE(fits[i].overflowY, std::max(0, Scaled(classic[i].overflowY, dpi)) + rounding);
  }
}

std::string SizeText(const RECT& r) {
  return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

TEST(Layout, EveryControlIsWholeUnderEachFrameAndDpi) {
  std::vector<Fit> classicMain, classicOther;  // the first setting's
  int classicRows = 0;
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    AppliedSetting applied(setting);
    const int dpi = setting.dpi;
    ChildProcess trainer(TRAINER_EXE);
    ASSERT_TRUE(trainer.Started());
    HWND main = WaitForTopWindow(trainer.Id(), kCaption);
    ASSERT_NE(main, nullptr);

    RECT outer{}, client{};
    GetWindowRect(main, &outer);
    GetClientRect(main, &client);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    // The outer size the layout gives, grown only where the frame leaves too little room.
    EXPECT_GE(width, Scaled(292, dpi));
    EXPECT_GE(height, Scaled(192, dpi));
    EXPECT_GE(client.right, Scaled(kMainClient.cx, dpi));
    EXPECT_GE(client.bottom, Scaled(kMainClient.cy, dpi));
    if (width > Scaled(292, dpi)) EXPECT_EQ(client.right, Scaled(kMainClient.cx, dpi));
    if (height > Scaled(192, dpi)) EXPECT_EQ(client.bottom, Scaled(kMainClient.cy, dpi));
    if (dpi == 96 && setting.captionHeight == nullptr) {
      EXPECT_EQ(width, 292);
      EXPECT_EQ(height, 192);
    }
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    std::vector<Fit> mainFits =
        CheckControls(main, kMainControls, std::size(kMainControls), kMainClient, dpi);
    if (classicMain.empty()) classicMain = mainFits;
    ExpectFitsAsDesigned(mainFits, classicMain, kMainControls, dpi);
    // The text on the screen grows with the DPI: "游戏检测:", black on the window's face.
    BringToFront(main);
    HWND label4 = ControlAt(main, Scaled(160, dpi), Scaled(119, dpi));
    int rows = 0;
    WaitUntil([&] { return (rows = TextRows(label4)) > 0; }, 10000);
    if (classicRows == 0) classicRows = rows;
    EXPECT_GE(rows, MulDiv(classicRows, dpi, 96) - 1) << "the label's text rows";

    // The Other window, opened by the hidden button as a player would.
    HWND hidden = ControlAt(main, Scaled(160, dpi), 0);
    ASSERT_NE(hidden, nullptr);
    PostMessageW(hidden, BM_CLICK, 0, 0);
    HWND other = WaitForTopWindow(trainer.Id(), L"其它");
    ASSERT_NE(other, nullptr);
    RECT otherOuter{}, otherClient{};
    GetWindowRect(other, &otherOuter);
    GetClientRect(other, &otherClient);
    const int otherWidth = otherOuter.right - otherOuter.left;
    const int otherHeight = otherOuter.bottom - otherOuter.top;
    EXPECT_GE(otherWidth, Scaled(235, dpi));
    EXPECT_GE(otherHeight, Scaled(88, dpi));
    EXPECT_GE(otherClient.right, Scaled(kOtherClient.cx, dpi));
    EXPECT_GE(otherClient.bottom, Scaled(kOtherClient.cy, dpi));
    if (otherHeight > Scaled(88, dpi)) EXPECT_EQ(otherClient.bottom, Scaled(kOtherClient.cy, dpi));
    if (dpi == 96 && setting.captionHeight == nullptr) {
      EXPECT_EQ(otherWidth, 235);
      EXPECT_EQ(otherHeight, 88);
    }
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(otherOuter.left, work.left + (work.right - work.left - otherWidth) / 2);
    EXPECT_EQ(otherOuter.top, work.top + (work.bottom - work.top - otherHeight) / 2);
    std::vector<Fit> otherFits =
        CheckControls(other, kOtherControls, std::size(kOtherControls), kOtherClient, dpi);
    if (classicOther.empty()) classicOther = otherFits;
    ExpectFitsAsDesigned(otherFits, classicOther, kOtherControls, dpi);
    std::printf(
        "[ info ] %s: main window %s, client %s; Other window %s, client %s; font height %d, "
        "text %d rows high; \"关卡时间锁定为零\" overflows by %d\n",
        setting.name, SizeText(outer).c_str(), SizeText(client).c_str(),
        SizeText(otherOuter).c_str(), SizeText(otherClient).c_str(), mainFits[1].fontHeight, rows,
        mainFits[1].overflowX);
    std::fflush(stdout);

    PostMessageW(other, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(other); }, 20000));
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(trainer.WaitForExit(), 0u);
  }
}

// The height a label's text needs, as the label draws it (DT_WORDBREAK in its width), in the
// GUI font made for dpi; and the width, which grows past the label's only for a word too long
// for a line that the label does not break (a label without SS_EDITCONTROL).
SIZE NeededSize(HWND label, const std::wstring& text, int width, int dpi) {
  const LONG_PTR style = GetWindowLongPtrW(label, GWL_STYLE);
  UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_EDITCONTROL) format |= DT_EDITCONTROL;
  LOGFONTW font{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  font.lfHeight = MulDiv(font.lfHeight, dpi, 96);
  HFONT scaled = CreateFontIndirectW(&font);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, scaled);
  RECT rect{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(scaled);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Every label of the dialog shows its whole text: the height its text needs fits in the label,
// and the label in the dialog's client area. Prints each label's needed and shown height.
void ExpectEveryLabelWhole(HWND dialog, int dpi, const char* setting, const char* state) {
  RECT client{};
  GetClientRect(dialog, &client);
  std::printf("[ info ] %s, dialog %s (client %s):", setting, state, SizeText(client).c_str());
  for (HWND label = GetWindow(dialog, GW_CHILD); label; label = GetWindow(label, GW_HWNDNEXT)) {
    const std::wstring text = TextOf(label);
    const RECT shown = ClientRectOf(label);
    SCOPED_TRACE(testing::Message() << "label at " << shown.left << "," << shown.top);
    EXPECT_GE(shown.left, 0);
    EXPECT_GE(shown.top, 0);
    EXPECT_LE(shown.right, client.right);
    EXPECT_LE(shown.bottom, client.bottom);
    if (text.empty()) continue;
    const SIZE needed = NeededSize(label, text, shown.right - shown.left, dpi);
    EXPECT_LE(needed.cy, shown.bottom - shown.top);
    EXPECT_LE(needed.cx, shown.right - shown.left);
    std::printf(" %d of %d;", static_cast<int>(needed.cy),
                static_cast<int>(shown.bottom - shown.top));
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Everything the dialog says, joined.
std::wstring DialogText(HWND dialog) {
  std::wstring text;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    text += TextOf(child) + L"\n";
  }
  return text;
}

bool DialogSays(HWND dialog, const std::wstring& part) {
  return WaitUntil([&] { return DialogText(dialog).find(part) != std::wstring::npos; }, 10000);
}

// Keys pressed on the X keyboard until the dialog says `part`: the first may come before the
// window manager has given the dialog the keyboard.
bool PressUntilDialogSays(HWND dialog, const std::string& keys, const std::wstring& part) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    XKeys(keys);
    if (WaitUntil([&] { return DialogText(dialog).find(part) != std::wstring::npos; }, 5000)) {
      return true;
    }
  }
  return false;
}

// The key dialog in its three states (waiting for a key; a key refused; a key that could not be
// saved, whose sentence names the settings file) under each frame and DPI. APPDATA names a
// folder in which the settings folder is a file, so that no key can be saved.
TEST(Layout, TheKeyDialogShowsEveryTextWholeInEachState) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring appData =
      std::wstring(temp) + L"plinth-layout-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(appData.c_str(), nullptr);
  const std::wstring blocker = appData + L"\\PlinthwoodX5";
  HANDLE file = CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  SetEnvironmentVariableW(L"APPDATA", appData.c_str());
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    AppliedSetting applied(setting);
    const int dpi = setting.dpi;
    ChildProcess trainer(TRAINER_EXE);
    ASSERT_TRUE(trainer.Started());
    HWND main = WaitForTopWindow(trainer.Id(), kCaption);
    ASSERT_NE(main, nullptr);
    HWND taskBox = ControlAt(main, Scaled(168, dpi), Scaled(40, dpi));
    ASSERT_NE(taskBox, nullptr);
    BringToFront(main);
    PostMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(taskBox), -1);
    HWND dialog = WaitForTopWindow(trainer.Id(), L"设置快捷键", 20000);
    ASSERT_NE(dialog, nullptr);
    BringToFront(dialog);
    EXPECT_TRUE(DialogSays(dialog, L"当前快捷键: Ctrl+F1"));
    ExpectEveryLabelWhole(dialog, dpi, setting.name, "waiting");

    EXPECT_TRUE(PressUntilDialogSays(dialog, "shift+g", L"Shift 加这个键会让其它程序无法输入它"));
    ExpectEveryLabelWhole(dialog, dpi, setting.name, "refused");
    EXPECT_TRUE(PressUntilDialogSays(dialog, "ctrl+F2", L"已是“关卡时间锁定为零”的快捷键"));
    ExpectEveryLabelWhole(dialog, dpi, setting.name, "refused (the other lock's key)");

    EXPECT_TRUE(PressUntilDialogSays(dialog, "ctrl+alt+shift+Page_Down", L"无法保存"));
    EXPECT_TRUE(DialogSays(dialog, L"Ctrl+Alt+Shift+PageDown"));
    ExpectEveryLabelWhole(dialog, dpi, setting.name, "not saved");

    XKeys("Escape");
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 20000));
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(trainer.WaitForExit(), 0u);
  }
  DeleteFileW(blocker.c_str());
  RemoveDirectoryW(appData.c_str());
}

}  // namespace
