#include "app/DnListView.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>

namespace {
// Share of the visible width the labels may take; the values keep the rest.
constexpr double kLabelShare = 0.55;
// Room around a text inside its cell.
constexpr int kCellPadding = 14;

// The tree view asks its delegate for row heights without telling it the
// column's width, so wrapped texts would keep one line; this delegate asks
// with the width the cell has.
class WrappingDelegate final : public QStyledItemDelegate {
public:
    explicit WrappingDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        cell.rect = QRect(0, 0, view_->columnWidth(index.column()), std::max(1, option.rect.height()));
        QSize hint = QStyledItemDelegate::sizeHint(cell, index);
        // The style stacks wrapped lines without the face's line gap, which
        // Calibri (and its metric twin) has: the row takes the height the
        // font itself gives the wrapped text, so that lines keep their room.
        initStyleOption(&cell, index);
        const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
        const int width = std::max(1, view_->columnWidth(index.column()) - 2 * margin);
        const int wrapped =
            QFontMetrics(cell.font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, cell.text).height();
        hint.setHeight(std::max(hint.height(), wrapped));
        return hint;
    }

private:
    QTreeView* view_;
};
}  // namespace

QTreeWidget* CreateDnListView(QWidget* parent, const QFont& font)
{
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setColumnCount(2);
    list->setHeaderHidden(true);
    list->setFont(font);
    // The values take whatever the labels leave; nothing is ever wider than
    // the list, so it never scrolls sideways.
    list->header()->setStretchLastSection(true);
    list->header()->setMinimumSectionSize(40);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideRight);
    list->setFrameShape(QFrame::Box);
    list->setGeometry(20, 185, 570, 170);  // left 20, top 185, right 590, bottom 355
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setItemDelegate(new WrappingDelegate(list));
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [list] { FitDnListColumns(list); });
    // A column of a new width gives wrapped rows new heights.
    QObject::connect(list->header(), &QHeaderView::sectionResized, list, [list] { list->doItemsLayout(); });
    return list;
}

void FitDnListColumns(QTreeWidget* list)
{
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        for (int column = 0; column < 2; ++column)
            item->setToolTip(column, item->text(column));
        for (const QString& line : item->text(0).split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // Counted with the vertical scroll bar, which may come and go (and from
    // the list's own size: the viewport has none before the window shows).
    const int visible =
        list->width() - 2 * list->frameWidth() - list->verticalScrollBar()->sizeHint().width();
    const int labels = std::min(widest + kCellPadding, int(visible * kLabelShare));
    list->setColumnWidth(0, labels);
    // Wrapped rows take their height from the new widths.
    list->doItemsLayout();
}
