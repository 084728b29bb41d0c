#pragma once
#include <QDateEdit>

namespace rek2 {

// A date picker that takes a date as a clerk types it. The field shows dd.MM.yyyy; a click
// or Tab into it selects the whole date, so typed digits replace it; "15.3.2024",
// "15.03.2024", "15.3.24", "15032024" and "150324" are that day once Enter is pressed or
// the field is left. A day that does not exist ("31.11.2024") is refused in words and the
// field keeps its date; it never becomes another day. The arrows, the wheel and the
// calendar work as in any date picker.
class DateField : public QDateEdit {
    Q_OBJECT
public:
    explicit DateField(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    // The last refusal ("" when the last typed date was taken).
    const QString& refusal() const { return m_refusal; }

signals:
    void refused(const QString& text);

protected:
    QDateTime dateTimeFromText(const QString& text) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Refuses the typed text when it is no day; true when it was refused.
    bool refuseTyped();

    QString m_refusal;
    bool m_selectOnClick = false;
};

} // namespace rek2
