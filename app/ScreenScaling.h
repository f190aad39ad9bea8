#pragma once
// How the window meets a screen of more than 96 DPI. The window lays itself
// out by the screen's DPI (ScreenDpi.h): at 120, 144 and 196 DPI it moves its
// controls, and its fonts and frame follow the DPI. On Windows the toolkit
// would otherwise scale every window by the display scale and show it 96
// DPI, so those rules would never apply and a scale such as 110 % would draw
// at a pixel ratio no picture is drawn for. There its own scaling is turned
// off unless the user set QT_ENABLE_HIGHDPI_SCALING; elsewhere the desktop's
// own setting is kept.
//
// Call before the QApplication is made.
void ChooseScreenScaling();
