/*
 * Builds the text that the grid copies to the clipboard. clipboardText walks every record of an
 * active dataset and writes a label line, a header of field labels and one TAB-separated line per
 * record, with string fields quoted. For the length of the copy, FrozenDataset keeps the dataset's
 * controls disabled. When the copy ends, it puts the dataset back on its first record, whether the
 * copy returns text, stops on progress or throws. appendFieldText produces the same field text as
 * clipboardFieldText, but writes it straight into the result.
 */
#include "toolkit/grid/core/ClipboardText.h"

#include "db/Dataset.h"

namespace rek2::toolkit {

namespace {
// Controls stay disabled for the copy and the dataset goes back to its first record,
// also when the copy is cancelled or fails.
class FrozenDataset {
public:
    explicit FrozenDataset(db::Dataset& ds) : m_ds(ds) { m_ds.disableControls(); }
    ~FrozenDataset()
    {
        // first() is called only while the dataset is still active; the controls are re-enabled in
        // every case.
        if (m_ds.active())
            m_ds.first();
        m_ds.enableControls();
    }
    FrozenDataset(const FrozenDataset&) = delete;
    FrozenDataset& operator=(const FrozenDataset&) = delete;

private:
    db::Dataset& m_ds;
};
} // namespace

QList<int> visibleFields(const db::Dataset& ds)
{
    QList<int> out;
    const auto& fields = ds.fields();
    for (int f = 0; f < fields.size(); ++f)
        if (fields[f].visible)
            out << f;
    return out;
}

namespace {
// clipboardFieldText appended to `out` without a copy of the value.
void appendFieldText(QString& out, bool quoted, const QString& text)
{
    if (quoted)
        out += u'"';
    // A plain text has nothing to drop or double, so it is appended in one piece. Unquoted text
    // with a CR but no TAB counts as plain, since CRs are removed only from quoted fields.
    const bool plain = !text.contains(u'\t') && !(quoted && (text.contains(u'\r') || text.contains(u'"')));
    if (plain) {
        out += text;
    } else {
        // The text is copied character by character. TABs are always dropped, CRs are dropped from
        // quoted text, and quotes in quoted text are written twice, so a"b becomes "a""b".
        for (QChar c : text) {
            if (c == u'\t' || (quoted && c == u'\r'))
                continue;
            if (quoted && c == u'"')
                out += c;
            out += c;
        }
    }
    if (quoted)
        out += u'"';
}
} // namespace

QString clipboardFieldText(FieldType type, const QString& text)
{
    // CRs are removed and quotes doubled before the quotes go around the text. TABs are removed
    // last, which cannot touch the added quotes.
    QString s = text;
    if (isStringType(type)) {
        s.remove(u'\r');
        s.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        s = u'"' + s + u'"';
    }
    s.remove(u'\t');
    return s;
}

std::optional<QString> clipboardText(db::Dataset& ds, const QList<int>& fields, const QString& labelText,
                                     const ProgressFn& progress)
{
    if (!ds.active())
        return std::nullopt;
    FrozenDataset frozen(ds);
    ds.last();
    ds.first();
    const int total = ds.recordCount();
    // A false progress answer before any record ends the copy with no text; FrozenDataset still
    // restores the dataset.
    if (progress && !progress(0, total))
        return std::nullopt;

    QList<bool> quoted;
    QString header;
    for (int f : fields) {
        const db::FieldDef& d = ds.fields().at(f);
        // Whether a field is quoted is decided once from its type, not again for each record.
        quoted << isStringType(fieldTypeOf(ds, f));
        header += (d.label.isEmpty() ? d.name : d.label) + u'\t';
    }

    QString text = labelText + QStringLiteral("\r\n") + header;
    // Room for the records guessed from the header, so the text is not copied as it grows.
    text.reserve(text.size() + qsizetype(total) * (fields.size() * 12 + 2));
    for (int r = 0; r < total; ++r) {
        text += QStringLiteral("\r\n");
        for (int i = 0; i < fields.size(); ++i) {
            appendFieldText(text, quoted[i], ds.displayText(r, fields[i]));
            // Every field, the last one too, is followed by a TAB, as in the header.
            text += u'\t';
        }
        if (progress && !progress(r + 1, total))
            return std::nullopt;
    }
    return text;
}

std::optional<QString> clipboardText(db::Dataset& ds, const QString& labelText, const ProgressFn& progress)
{
    // This form copies the visible fields in field order.
    return clipboardText(ds, visibleFields(ds), labelText, progress);
}

} // namespace rek2::toolkit
