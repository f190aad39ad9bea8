/*
 * Shows a token-check report as a scrolling list of wrapped rows under a bold summary. It keeps
 * the rendered text for Copy and offers a map or remove-mapping control on rows whose action asks
 * for one. Show rebuilds everything from a report: it renders the text, derives the rows with the
 * user's current module mappings and replaces every row widget. MapModule and RemoveMapping change
 * a mapping; Rerun then runs the check off the GUI thread and calls Show again, and
 * MappingsChanged is emitted last, so rows_ and the row widgets are new after each successful
 * change.
 */
#include "app/TokenCheckDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

#include "app/OffGuiThread.h"
#include "log/Log.h"
#include "base/WideText.h"
#include "providers/ProviderCatalogue.h"
#include "session/UiPort.h"

namespace {

QString Q(const std::string& text)
{
    // The check's text is taken as UTF-8.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Long paths have no blanks to wrap at: let them wrap after each '/'.
QString Wrappable(const std::string& text)
{
    QString shown = Q(text);
    // A zero-width space after each slash gives word wrap a break point without showing anything;
    // for example, "/usr/lib/x.so" gets three break points. Only the shown label changes; the
    // copied report keeps text_ as it was rendered.
    shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return shown;
}

// Text and background of a status.
struct StatusColours {
    const char* text;
    const char* background;
};
StatusColours ColoursOf(RowStatus status)
{
    // Each status that means the module or token cannot be used shares one pair. NoToken has its
    // own pair, and any status not named here gets the neutral default.
    switch (status) {
    case RowStatus::Ready:
        return {"#1b5e20", "#e3f1e4"};
    case RowStatus::CannotBeUsed:
    case RowStatus::NotLoaded:
    case RowStatus::NotWorking:
    case RowStatus::NoAnswer:
    case RowStatus::Refused:
        return {"#b71c1c", "#fbe5e5"};
    case RowStatus::NoToken:
        return {"#7a4f00", "#fdf0d5"};
    default:
        return {"#424242", "#eeeeee"};
    }
}

QLabel* WrappedLabel(const QString& text, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // Plain text keeps characters in titles and paths from being read as markup, and the mouse can
    // select parts of it to copy.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

std::string Summary(const std::vector<TokenCheckRow>& rows)
{
    // Each comparison adds 0 or 1. Ready outranks CannotBeUsed: rows with 2 Ready and 1
    // CannotBeUsed give "2 tokens are ready…". Every other status leads only to the last message,
    // as do no rows at all.
    int ready = 0, unusable = 0;
    for (const TokenCheckRow& row : rows) {
        ready += row.status == RowStatus::Ready;
        unusable += row.status == RowStatus::CannotBeUsed;
    }
    if (ready > 0)
        return std::to_string(ready) + (ready == 1 ? " token is" : " tokens are") +
               " ready for the enrolment: choose its provider in the main window.";
    if (unusable > 0)
        return "A token is listed, but the enrolment cannot use it: see why below.";
    return "No token is ready for the enrolment: see below what was found and why it is not listed.";
}

}  // namespace

CTokenCheckDlg::CTokenCheckDlg(TokenCheckReport report, P11KitPaths p11kit, RunCheck rerun, QWidget* parent)
    : QDialog(parent), p11kit_(std::move(p11kit)), rerun_(std::move(rerun))
{
    setWindowTitle(QStringLiteral("Token Check"));
    setObjectName(QStringLiteral("TokenCheckDlg"));
    auto* layout = new QVBoxLayout(this);

    // The summary starts empty; Show fills it at the end of the constructor.
    summary_ = WrappedLabel({}, this, "TokenCheckSummary");
    QFont bold = summary_->font();
    bold.setBold(true);
    summary_->setFont(bold);
    layout->addWidget(summary_);

    // Rows scroll up and down only; each wraps to the width.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("TokenCheckRows"));
    // With the inner widget resizable and no horizontal bar, the list takes the viewport's width,
    // so wrapped labels grow downwards instead of widening it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::StyledPanel);
    list_ = new QWidget(scroll);
    list_->setObjectName(QStringLiteral("TokenCheckList"));
    // The widget must fill its background itself, or the white Window colour set in the palette
    // would not be painted behind the rows.
    list_->setAutoFillBackground(true);
    QPalette white = list_->palette();
    white.setColor(QPalette::Window, Qt::white);
    list_->setPalette(white);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy report"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("TokenCheckCopy"));
    copy->setToolTip(QStringLiteral("Puts the full report on the clipboard, for support"));
    connect(copy, &QPushButton::clicked, this, &CTokenCheckDlg::CopyReport);
    // Close is a reject-role button, so clicking it rejects the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // A width at which a row reads in two or three lines; the height leaves
    // room for a few rows.
    const QFontMetrics metrics(font());
    // For example, an average character width of 7 and a line height of 16 give a starting size of
    // 616 by 576 pixels.
    resize(metrics.averageCharWidth() * 88, metrics.height() * 36);
    // Called last, since Show uses summary_, list_ and listLayout_, which must all exist by then.
    Show(std::move(report));
}

QString CTokenCheckDlg::ReportText() const
{
    return Q(text_);
}

void CTokenCheckDlg::CopyReport()
{
    // The copy is skipped when no clipboard object is available.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(ReportText());
}

void CTokenCheckDlg::Show(TokenCheckReport report)
{
    text_ = RenderTokenCheck(report);
    // The user's mappings are asked for again on each Show, so rows made after a mapping change
    // see the change.
    rows_ = TokenCheckRows(report, UserModuleMappings(p11kit_));
    summary_->setText(Q(Summary(rows_)));
    // takeAt(0) until the layout is empty removes rows, separator lines and the old stretch.
    // Deleting a widget also destroys its labels and buttons; the stretch has no widget, and
    // deleting a null pointer does nothing.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Separators go only between rows, so n rows get n − 1 lines.
        if (i > 0) {
            auto* line = new QFrame(list_);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setStyleSheet(QStringLiteral("color: #d6d6d6;"));
            listLayout_->addWidget(line);
        }
        listLayout_->addWidget(MakeRow(i));
    }
    // The trailing stretch keeps the rows at the top when they are shorter than the viewport.
    listLayout_->addStretch(1);
}

QWidget* CTokenCheckDlg::MakeRow(std::size_t index)
{
    const TokenCheckRow& row = rows_[index];
    auto* frame = new QFrame(list_);
    // The index is part of the object name, so the first row is TokenCheckRow0.
    frame->setObjectName(QStringLiteral("TokenCheckRow%1").arg(index));
    frame->setFrameShape(QFrame::NoFrame);
    auto* grid = new QGridLayout(frame);
    // Spacing follows the font. For example, a line height of 15 gives margins of 7 and a vertical
    // spacing of 2, by integer division.
    const int margin = fontMetrics().height() / 2;
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setHorizontalSpacing(margin);
    grid->setVerticalSpacing(margin / 3);

    auto* title = WrappedLabel(Q(row.title), frame, "TokenCheckTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    grid->addWidget(title, 0, 0);

    const StatusColours colours = ColoursOf(row.status);
    auto* status = new QLabel(Q(RowStatusText(row.status)), frame);
    status->setObjectName(QStringLiteral("TokenCheckStatus"));
    status->setFont(bold);
    status->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 3px; padding: 1px 6px; }")
                              .arg(QLatin1String(colours.text), QLatin1String(colours.background)));
    // The status badge takes column 1 of the first line only; every later line spans both columns.
    grid->addWidget(status, 0, 1, Qt::AlignRight | Qt::AlignTop);

    int line = 1;
    if (!row.token.empty())
        grid->addWidget(WrappedLabel(Q(row.token), frame, "TokenCheckToken"), line++, 0, 1, 2);
    grid->addWidget(WrappedLabel(Q(row.explanation), frame, "TokenCheckExplanation"), line++, 0, 1, 2);
    auto* source = WrappedLabel(Wrappable(row.source), frame, "TokenCheckSource");
    source->setStyleSheet(QStringLiteral("QLabel { color: #666666; }"));
    grid->addWidget(source, line++, 0, 1, 2);

    if (row.action == RowAction::MapToProvider) {
        auto* actions = new QHBoxLayout;
        actions->addWidget(new QLabel(QStringLiteral("Provider:"), frame));
        auto* providers = new QComboBox(frame);
        providers->setObjectName(QStringLiteral("TokenCheckProvider"));
        // Item 0 is a prompt, not a provider, so Map is enabled only when an index above 0 is
        // chosen.
        providers->addItem(QStringLiteral("Choose the provider of your token"));
        // Only the names of ProviderModuleMap are listed, in the map's own order.
        for (const auto& [name, file] : ProviderModuleMap)
            providers->addItem(QString::fromStdWString(name));
        actions->addWidget(providers, 1);
        auto* map = new QPushButton(QStringLiteral("Map"), frame);
        map->setObjectName(QStringLiteral("TokenCheckMap"));
        map->setEnabled(false);
        connect(providers, &QComboBox::currentIndexChanged, map, [map](int chosen) { map->setEnabled(chosen > 0); });
        // Captures the row's index and its combo box; MapModule checks that index against rows_
        // again before using it.
        connect(map, &QPushButton::clicked, this, [this, index, providers] {
            MapModule(index, providers->currentText().toStdString());
        });
        actions->addWidget(map);
        grid->addLayout(actions, line++, 0, 1, 2);
    } else if (row.action == RowAction::RemoveMapping) {
        auto* remove = new QPushButton(QStringLiteral("Remove mapping"), frame);
        remove->setObjectName(QStringLiteral("TokenCheckRemoveMapping"));
        connect(remove, &QPushButton::clicked, this, [this, index] { RemoveMapping(index); });
        grid->addWidget(remove, line++, 0, 1, 2, Qt::AlignLeft);
    }
    // The title column takes all spare width, which keeps the status badge at the right edge.
    grid->setColumnStretch(0, 1);
    return frame;
}

void CTokenCheckDlg::Rerun()
{
    // Without a rerun function, the dialog keeps the rows it has.
    if (!rerun_)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TokenCheckReport report;
    // A std::exception that reaches here replaces the report with an empty one holding only a
    // note, so the dialog still shows that the check failed.
    try {
        RunOffGuiThread([&] { report = rerun_(); });
    } catch (const std::exception& error) {
        report = {};
        report.notes.push_back(std::string("the token check could not run: ") + error.what());
    }
    // The cursor is restored on both the normal and the caught-failure path, before the rows are
    // rebuilt.
    QApplication::restoreOverrideCursor();
    Show(std::move(report));
}

bool CTokenCheckDlg::MapModule(std::size_t index, const std::string& provider)
{
    // Turns away an index out of range, or one whose row's action is not MapToProvider, without
    // touching any file.
    if (index >= rows_.size() || rows_[index].action != RowAction::MapToProvider)
        return false;
    // Only the supported names: anything else would never be listed.
    if (!ProviderModuleMap.count(Utf8ToWide(provider))) {
        // Nothing is written when the name is not a key of ProviderModuleMap.
        Ui().ShowMessage("Choose the provider of your token from the list.", MessageIcon::None);
        return false;
    }
    // The row is copied so that it does not refer into rows_, which Show replaces.
    const TokenCheckRow row = rows_[index];
    const MappingOutcome outcome = WriteUserModuleMapping(p11kit_, row.moduleName, row.library, provider);
    if (!outcome.ok) {
        LogInfo("The token module could not be mapped to a provider");
        Ui().ShowMessage("The token module \"" + row.moduleName + "\" could not be mapped to \"" + provider +
                             "\": " + outcome.error + ".",
                         MessageIcon::Error);
        return false;
    }
    LogInfo("A token module was mapped to a provider");
    // Rerun comes before the signal, so the dialog already shows the new rows when listeners
    // refresh the provider list.
    Rerun();
    emit MappingsChanged();
    return true;
}

bool CTokenCheckDlg::RemoveMapping(std::size_t index)
{
    if (index >= rows_.size() || rows_[index].action != RowAction::RemoveMapping)
        return false;
    const TokenCheckRow row = rows_[index];
    // The question comes before any file is touched. Answering no leaves everything as it was and
    // returns false.
    if (!Ui().AskYesNo("Remove the mapping \"" + row.moduleName + "\" of \"" + row.title +
                       "\"? The provider is then no longer listed through it."))
        return false;
    const MappingOutcome outcome = RemoveUserModuleMapping(p11kit_, row.moduleName);
    if (!outcome.ok) {
        Ui().ShowMessage("The mapping could not be removed: " + outcome.error + ".", MessageIcon::Error);
        return false;
    }
    LogInfo("A token module mapping was removed");
    // After a removal, the row is rebuilt from a fresh check, and the provider list is told to
    // refresh.
    Rerun();
    emit MappingsChanged();
    return true;
}
