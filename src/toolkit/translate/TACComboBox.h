#pragma once
#include <QComboBox>

namespace rek2::toolkit {

// An editable combo box that completes the typed text with the first item beginning with it
// (letter case ignored): the caret stays after the typed text and the completed rest is
// selected; an item typed in full is selected whole (SelectOnFound). With ExactMatch a
// character that no item continues is taken back. OnMatch is raised on every match.
class TACComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TACComboBox(QWidget* parent = nullptr);

    bool AutoComplete = true;
    bool ExactMatch = true;
    bool SelectOnFound = true;

    // The explicit match of the current text: the text becomes the whole item, caret at start.
    bool match();

signals:
    void OnMatch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int findPrefix(const QString& typed) const;
    void keyReleased(QKeyEvent* event);
};

} // namespace rek2::toolkit
