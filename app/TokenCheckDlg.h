#pragma once
// The token check in a window, as a subscriber reads it: one row per module
// or token with a plain status and why, wrapped to the window's width. A
// registered module that names no supported provider can be mapped to one
// here (a module file of the user's own, platform/UserModuleMapping.h), and
// such a mapping removed again; either runs the check again. Copy puts the
// full text report on the clipboard, for support.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "platform/P11KitModules.h"
#include "tokencheck/TokenCheck.h"
#include "tokencheck/TokenCheckRows.h"

class QLabel;
class QVBoxLayout;

class CTokenCheckDlg : public QDialog {
    Q_OBJECT
public:
    // p11kit says where the user's mapping files are; rerun runs the check
    // again (after a mapping changed); it may take a while and is run off the
    // GUI thread.
    using RunCheck = std::function<TokenCheckReport()>;
    CTokenCheckDlg(TokenCheckReport report, P11KitPaths p11kit, RunCheck rerun, QWidget* parent = nullptr);

    // The full text report: what Copy puts on the clipboard.
    QString ReportText() const;
    void CopyReport();
    const std::vector<TokenCheckRow>& Rows() const { return rows_; }

    // The row actions (their buttons call these). A failure is shown to the
    // subscriber through the UI port; true when the files changed.
    bool MapModule(std::size_t row, const std::string& provider);
    bool RemoveMapping(std::size_t row);

signals:
    // A mapping was written or removed: the provider list is out of date.
    void MappingsChanged();

private:
    void Show(TokenCheckReport report);
    void Rerun();
    QWidget* MakeRow(std::size_t index);

    P11KitPaths p11kit_;
    RunCheck rerun_;
    std::string text_;
    std::vector<TokenCheckRow> rows_;
    QLabel* summary_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
};
