#pragma once
// The list of DN details on the confirmation screen (control 1035): label and
// value columns that fit the list, so that no value hides behind a
// horizontal scroll bar.
class QFont;
class QTreeWidget;
class QWidget;

// A two-column report list without header, not editable, at its place on
// the confirmation screen.
QTreeWidget* CreateDnListView(QWidget* parent, const QFont& font);

// Sizes the label column to its widest label (at most a little over half the
// list) and gives the values the rest; long texts wrap, and every text shows
// in full as its tooltip. Runs again whenever rows are added.
void FitDnListColumns(QTreeWidget* list);
