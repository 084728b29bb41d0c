#include "gui/DateField.h"
#include "base/Formats.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

namespace rek2 {

DateField::DateField(QWidget* parent)
    : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setCalendarPopup(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // The date is taken when the typing is done (Enter, leaving the field), not after every
    // digit: "15.3.20" is no date yet while "24" is still to come.
    setKeyboardTracking(false);
}

QValidator::State DateField::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    if (fmt::parseTypedDate(input).isValid())
        return QValidator::Acceptable;
    // Digits and points on the way to a date.
    if (input.size() <= 11) {
        for (QChar c : input)
            if (!c.isDigit() && c != u'.' && c != u' ')
                return QValidator::Invalid;
        return QValidator::Intermediate;
    }
    return QValidator::Invalid;
}

void DateField::fixup(QString& input) const
{
    const QDate d = fmt::parseTypedDate(input);
    if (d.isValid())
        input = fmt::date(d);
}

QDateTime DateField::dateTimeFromText(const QString& text) const
{
    const QDate d = fmt::parseTypedDate(text);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime(date(), QTime(0, 0));
}

bool DateField::refuseTyped()
{
    const QString typed = lineEdit()->text();
    if (typed == fmt::date(date()) || fmt::parseTypedDate(typed).isValid()) {
        m_refusal.clear();
        return false;
    }
    m_refusal = QStringLiteral("»%1« ni veljaven datum. Vnesite dan, mesec in leto, na primer 15.3.2024 ali 15032024.")
                    .arg(typed.trimmed());
    QToolTip::showText(mapToGlobal(QPoint(0, height())), m_refusal, this);
    emit refused(m_refusal);
    return true;
}

void DateField::focusInEvent(QFocusEvent* event)
{
    QDateEdit::focusInEvent(event);
    // Whichever way the field was entered, typing replaces the whole date.
    m_selectOnClick = event->reason() == Qt::MouseFocusReason;
    QTimer::singleShot(0, this, [this] {
        if (hasFocus())
            lineEdit()->selectAll();
    });
}

void DateField::mousePressEvent(QMouseEvent* event)
{
    QDateEdit::mousePressEvent(event);
    if (m_selectOnClick) {
        m_selectOnClick = false;
        lineEdit()->selectAll();
    }
}

void DateField::focusOutEvent(QFocusEvent* event)
{
    if (refuseTyped()) {
        // The date stays; the typed text goes.
        const QSignalBlocker block(this);
        setDate(date());
        lineEdit()->setText(fmt::date(date()));
    }
    QDateEdit::focusOutEvent(event);
}

void DateField::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && refuseTyped()) {
        lineEdit()->selectAll();
        return;
    }
    // Digits and points are typed into the text as they come: a date picker would take a
    // point as "next section" and a digit as a change of the section under the cursor.
    const QString t = event->text();
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (plain && t.size() == 1 && (t.at(0).isDigit() || t.at(0) == u'.')) {
        lineEdit()->insert(t);
        return;
    }
    if (plain && event->key() == Qt::Key_Backspace) {
        lineEdit()->backspace();
        return;
    }
    if (plain && event->key() == Qt::Key_Delete) {
        lineEdit()->del();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

} // namespace rek2
