#include "toolkit/translate/TranslatableForms.h"

#include "toolkit/translate/NewLook.h"
#include "toolkit/translate/FormTranslator.h"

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
    , m_prevod(new FormTranslator(this))
{
}

void TTranslatable::showEvent(QShowEvent* event)
{
    const bool first = !m_shownOnce;
    m_shownOnce = true;
    const int tag = tagOf(this);
    TTevColorForm::showEvent(event);
    // The new look marks the form with tag 1, which keeps a caption as it is. The form's
    // first translation still gives it its translated caption, as every other text: a form
    // opened again, or made anew, shows the same title as the first time.
    if (first && tag == 0 && tagOf(this) == 1 && m_prevod->engine().translation)
        setTag(this, 0);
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
