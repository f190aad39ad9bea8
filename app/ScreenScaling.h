#pragma once
// How the window meets a screen of more than 96 DPI. The window lays itself
// out by the DPI it sees (ScreenDpi.h): at 120, 144 and 196 DPI it moves its
// controls, and its fonts and frame follow the DPI; its places are pixels
// made for a window of about 96-DPI size.
//
// On Windows the toolkit would scale every window by the display scale and
// show it 96 DPI, so those rules would never apply, and a scale such as 110 %
// would draw at a pixel ratio no picture was drawn for. There the scale is
// rounded down unless it is .75 above a whole number: up to 174 % the window
// sees the screen's own DPI at pixel ratio 1 and follows its rules; from
// 175 % it is drawn at a whole ratio (2 at 175 % and 200 %), seeing the
// screen's DPI over that ratio, since at such DPIs its pixel places would
// be too small for its text. A user's own QT_SCALE_FACTOR_ROUNDING_POLICY
// or QT_ENABLE_HIGHDPI_SCALING stands. Elsewhere the desktop's setting is
// kept.
//
// Call before the QApplication is made.
void ChooseScreenScaling();
