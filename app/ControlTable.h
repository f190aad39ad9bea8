#pragma once
// The main window's controls as its layout lists them: kind, text or bitmap,
// place in dialog units and state at start, and the pixel places used when
// the screen's DPI asks for a re-layout.
#include <QRect>
#include <optional>
#include <span>

enum class ControlKind {
    Image,      // a bitmap that reports clicks
    Label,
    ClickLabel, // a label that reports clicks
    Edit,
    PasswordEdit,
    Radio,
    DisplayRadio, // a radio that only shows what the program sets
    Check,
    DropDown,   // sorted drop-down list
    Button,
};

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* text;        // UTF-8; for images the accessible caption
    int bitmap;              // 0 for controls without a bitmap
    QRect dialogUnits;       // left, top, width, height
    bool visibleAtStart;
    bool enabledAtStart;
};

std::span<const ControlSpec> MainWindowControls();

// Dialog units of the window's font to pixels at 96 DPI.
QRect DialogUnitsToPixels(const QRect& du);

// Pixel place of a control for a re-layout DPI (120, 144 or 196); nothing for
// controls the re-layout leaves alone or for any other DPI.
std::optional<QRect> RelayoutRect(int dpi, int id);
bool IsRelayoutDpi(int dpi);

// Controls that take the bold font at a given DPI (below 144: nine; from 144
// on: twenty).
std::span<const int> BoldFontControls(int dpi);
double BoldFontPointSize(int dpi);
