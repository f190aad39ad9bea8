#pragma once
// A drop-down list that keeps its items sorted, as the provider list does:
// an added item goes before the first item that sorts after it, so its index
// depends on what is already listed.
#include <QComboBox>

class SortedComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // Inserts `text` at its sorted place (case-insensitive; after equal
    // items) and returns its index.
    int AddSorted(const QString& text);
};
