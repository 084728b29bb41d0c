/*
 * Completes the text typed into an editable combo box. The constructor routes the line edit's
 * events through eventFilter, which after the base handling passes each key release to
 * keyReleased. keyReleased finds the first item that begins with the typed part, writes the item
 * in and selects the completed rest; with ExactMatch it takes back a character that no item
 * continues. match does the same lookup for the whole current text on demand. Both raise OnMatch
 * when an item is found.
 */
#include "toolkit/translate/TACComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace rek2::toolkit {

TACComboBox::TACComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    // NoInsert keeps Enter from adding the typed text as a new item; the null completer leaves
    // completion to keyReleased alone.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    lineEdit()->installEventFilter(this);
}

bool TACComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // The base handling runs first and its result is returned unchanged: the filter never consumes
    // an event.
    const bool result = QComboBox::eventFilter(watched, event);
    // Key release, not press, so the line edit already holds the new character when the prefix is
    // read.
    if (watched == lineEdit() && event->type() == QEvent::KeyRelease)
        keyReleased(static_cast<QKeyEvent*>(event));
    return result;
}

int TACComboBox::findPrefix(const QString& typed) const
{
    if (typed.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i)
        if (itemText(i).startsWith(typed, Qt::CaseInsensitive))
            return i;
    return -1;
}

void TACComboBox::keyReleased(QKeyEvent* event)
{
    const QString typedChar = event->text();
    // Backspace, Delete, arrows and Alt/Ctrl shortcuts give empty or unprintable text or carry
    // those modifiers, so deleting the selected rest is not completed again.
    if (!AutoComplete || typedChar.isEmpty() || !typedChar.at(0).isPrint()
        || (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)))
        return;
    QLineEdit* edit = lineEdit();
    // Only the text left of the caret counts as typed; the selected completed rest lies after it.
    const QString typed = edit->text().left(edit->cursorPosition());
    const int i = findPrefix(typed);
    if (i < 0) {
        if (ExactMatch && !typed.isEmpty()) {
            const QString back = typed.left(typed.size() - 1);
            edit->setText(back + edit->text().mid(typed.size()));
            edit->setCursorPosition(back.size());
        }
        return;
    }
    const QString item = itemText(i);
    setCurrentIndex(i);
    edit->setText(item);
    if (item.compare(typed, Qt::CaseInsensitive) == 0 && SelectOnFound)
        edit->selectAll();
    else
        edit->setSelection(item.size(), typed.size() - item.size());
    emit OnMatch();
}

bool TACComboBox::match()
{
    const int i = findPrefix(currentText());
    if (i < 0)
        return false;
    setCurrentIndex(i);
    lineEdit()->setText(itemText(i));
    // The caret goes to the start so the beginning of a long item stays in view.
    lineEdit()->setCursorPosition(0);
    emit OnMatch();
    return true;
}

} // namespace rek2::toolkit
