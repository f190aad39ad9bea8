/*
 * Inserts by a linear scan for the first item that sorts after the new text.
 */
#include "app/SortedComboBox.h"

int SortedComboBox::AddSorted(const QString& text)
{
    int index = 0;
    // The <= 0 passes over equal items. For example, adding "b" to [a, B, c] stops at "c" and
    // returns 2.
    while (index < count() && QString::compare(itemText(index), text, Qt::CaseInsensitive) <= 0)
        ++index;
    insertItem(index, text);
    return index;
}
