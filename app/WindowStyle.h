#pragma once
// The toolkit's plain style (Fusion), the same on every desktop, without the
// one picture it would load at start for nothing: the menu bar's overflow
// chevron, a PNG whose loading probes every image-format plugin installed.
// The menu bar of a window of fixed size with three menus never overflows.
class QStyle;

QStyle* CreateWindowStyle();
