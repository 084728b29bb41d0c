#include "toolkit/translate/TranslatableForms.h"

#include "toolkit/translate/NewLook.h"
#include "toolkit/translate/TTevPrevod.h"

namespace rek2::toolkit {

TTevColorForm::TTevColorForm(QWidget* parent)
    : QDialog(parent)
{
}

void TTevColorForm::showEvent(QShowEvent* event)
{
    if (!m_styled) {
        m_styled = true;
        NewLook::apply(this);
    }
    QDialog::showEvent(event);
}

TTranslatable::TTranslatable(QWidget* parent)
    : TTevColorForm(parent)
    , m_prevod(new TTevPrevod(this))
{
}

void TTranslatable::showEvent(QShowEvent* event)
{
    TTevColorForm::showEvent(event);
    // A form already translated (tag -1) is left as it is; the editor's save sets the tag
    // back to 0, and the next showing translates the form again.
    m_prevod->translateOwner();
}

TWForm::TWForm(QWidget* parent)
    : TTranslatable(parent)
{
}

TDialog::TDialog(QWidget* parent)
    : TWForm(parent)
{
}

} // namespace rek2::toolkit
