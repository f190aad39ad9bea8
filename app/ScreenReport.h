#pragma once
// A start-up check for installed copies of the program (the package test):
// with QUILLET_REPORT_SCREEN=1 in the environment the program prints which of
// its screens is up and the controls that show, then closes its window. This
// and the benchmarks' QUILLET_QUIT_AFTER_FIRST_FRAME (FirstFrameReport.h) are
// the only things the program reads from its environment.
#include <string>

class CQuilletiDlg;

bool ScreenReportRequested();

// "screen: login", "title: ...", then one line per visible control in the
// layout's order: "control <id>" and, for labels and buttons, their text.
// Text boxes never show their contents.
std::string DescribeScreen(const CQuilletiDlg& window);

// Prints DescribeScreen once the window's event loop runs, then closes the
// window without the exit question.
void ReportScreenAndQuit(CQuilletiDlg& window);
