/*
 * Plans the details dialog and the checks around it. DetailsArgs::forUse picks the editable list
 * and the lookup text for each use. DetailsLayout turns a dataset's field list and those arguments
 * into box and label rectangles, enabled flags, lookup buttons and the dialog size. extraButtons
 * decides whether Storno and Popravek appear from the correction type and the payment date. The
 * EDP functions serve the DURS_ID_DOK box: edpPrefill when it is entered, and leaveEdpBox when it
 * is left, which checks the format and then REK2_ZBIR_HST for the same number.
 */
#include "edit/DetailsLayout.h"

#include "db/Query.h"

namespace rek2::edit {

namespace {

const QString kNic = QStringLiteral("nič");
const QString kDursIdDok = QStringLiteral("DURS_ID_DOK");

// "nič" in any case and with surrounding blanks means read-only.
bool isNic(const QString& editable) { return editable.trimmed().compare(kNic, Qt::CaseInsensitive) == 0; }

} // namespace

QStringList splitNames(const QString& list)
{
    QStringList out;
    for (const QString& piece : list.split(u','))
        if (const QString name = piece.trimmed(); !name.isEmpty())
            out << name;
    return out;
}

LookupTarget LookupTarget::parse(const QString& text)
{
    LookupTarget l;
    const QString s = text.trimmed();
    if (s.isEmpty())
        return l;
    // For "OSB(NAZIV,NASLOV,POOB_DVS)" the table is "OSB", and the fields are taken from index 4
    // up to before the closing parenthesis: NAZIV, NASLOV, POOB_DVS. A text of five characters or
    // fewer gives a table with no fields.
    l.table = s.left(3);
    if (s.size() > 5)
        l.fields = splitNames(s.mid(4, s.size() - 5));
    return l;
}

DetailsArgs DetailsArgs::forUse(DetailsUse use, bool cancellationAllowed)
{
    DetailsArgs a;
    switch (use) {
    case DetailsUse::SummaryRecord:
        a.editableFields = QStringLiteral("NAZIV,NASLOV,POOB_DVS,DAV_ZNZ_STP,SKUPAJ");
        a.lookup = QStringLiteral("OSB(NAZIV,NASLOV,POOB_DVS)");
        break;
    case DetailsUse::AnalyticRecord:
        a.editableFields = QStringLiteral("DVS,IDENT_ST,IME,PRIIMEK,REZ,DRZ,UGO_MED_POG,SIF_SFDOH,BRUTO,DAV_ODT_OBR,"
                                          "DAV_ODT_PLC,DAV_ODT_ODB_TUJ,SIF_VRSTE_DOH,DATUM_IZP_DIV,DATUM_PLC_DVK");
        break;
    case DetailsUse::NewAnalyticRecord:
        break; // every field but the ids and the EDP number
    case DetailsUse::FiledEdpNumber:
        a.editableFields = kDursIdDok;
        break;
    case DetailsUse::FiledRecord:
        a.editableFields = kNic;
        // Only this use copies cancellationAllowed; every other use leaves it false.
        a.cancellationAllowed = cancellationAllowed;
        break;
    }
    return a;
}

bool DetailsLayout::hasNoBox(const db::FieldDef& f)
{
    // The rate the analytic list looks up for each line is named "Stopnja" in its statement;
    // the dataset keeps names in upper case and hides that column, which tells it from the
    // summary record's own STOPNJA column.
    if (f.name == u"Stopnja" || (f.name == u"STOPNJA" && !f.visible))
        return true;
    return f.name.compare(u"ROWID", Qt::CaseInsensitive) == 0;
}

QString DetailsLayout::cutLabel(const QString& label) { return label.left(kLabelLength); }

bool DetailsLayout::isEnabled(const db::FieldDef& f, const QString& editableFields)
{
    // "nič" and calculated fields are tested before the list, so a calculated field stays disabled
    // even when it is listed.
    if (isNic(editableFields) || f.calculated)
        return false;
    if (f.name.compare(u"ID_REK2_ANAL", Qt::CaseInsensitive) == 0
        || f.name.compare(u"ID_REK2_ZBIR", Qt::CaseInsensitive) == 0)
        return false;
    const QStringList names = splitNames(editableFields);
    // An empty list enables every remaining field except DURS_ID_DOK.
    if (names.isEmpty())
        return f.name.compare(kDursIdDok, Qt::CaseInsensitive) != 0;
    return names.contains(f.name, Qt::CaseInsensitive);
}

DetailsLayout::DetailsLayout(const QVector<db::FieldDef>& fields, const DetailsArgs& args)
    : m_lookup(LookupTarget::parse(args.lookup))
    , m_editable(isNic(args.editableFields) ? QStringList() : splitNames(args.editableFields))
    , m_readOnly(isNic(args.editableFields))
{
    int lastColumn = 0, lastRow = 0;
    for (int i = 0; i < fields.size(); ++i) {
        const db::FieldDef& f = fields[i];
        if (hasNoBox(f))
            continue; // its slot stays empty
        DetailsBox b;
        b.field = f.name;
        b.fieldIndex = i;
        // The position comes from the field index, not from the count of boxes, so a skipped field
        // leaves a gap. Field 23, for example, lands in column 1, row 3, at top 66 and left 300.
        b.column = i / kRowsPerColumn;
        b.row = i % kRowsPerColumn;
        const int top = kRowHeight * b.row;
        const int left = kColumnWidth * b.column;
        b.kind = f.name.compare(kDursIdDok, Qt::CaseInsensitive) == 0 ? BoxKind::EdpNumber : BoxKind::DataAware;
        b.enabled = isEnabled(f, args.editableFields);
        // A button appears only when a lookup was parsed and its list names this field.
        b.lookupButton = !m_lookup.isEmpty() && m_lookup.fills(f.name);
        // A box with a lookup button ends before the button instead of running under it.
        b.boxRect = QRect(left + 180, top + 10, b.lookupButton ? 98 : 120, 21);
        if (b.lookupButton) {
            b.lookupCaption = m_lookup.table;
            b.lookupButtonRect = QRect(left + 280, top + 11, 30, 20);
        }
        b.label = cutLabel(f.label.isEmpty() ? f.name : f.label);
        b.labelRect = QRect(left + 5, top + 13, 160, 16);
        lastColumn = std::max(lastColumn, b.column);
        lastRow = std::max(lastRow, b.row);
        m_boxes.push_back(b);
    }
    // The counts come from the highest column and row that are used; with no boxes at all both
    // stay 1.
    m_columns = lastColumn + 1;
    m_rows = lastRow + 1;
}

const DetailsBox* DetailsLayout::box(const QString& field) const
{
    for (const DetailsBox& b : m_boxes)
        if (b.field.compare(field, Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

int DetailsLayout::buttonsTop() const { return 20 + kRowHeight * m_rows; }

QSize DetailsLayout::dialogSize() const
{
    // Twenty rows in two columns give 620 by 511.
    return QSize(std::max(kMinimumWidth, kColumnWidth * m_columns + 20), buttonsTop() + 51);
}

ExtraButtons extraButtons(const DetailsArgs& args, const std::optional<QString>& correctionType,
                          const std::optional<QDateTime>& datumPlcDvk, const QDateTime& now)
{
    ExtraButtons b;
    // Storno needs cancellation to be allowed and a CORRECTIONTYPE other than "S". A dataset
    // without that field never gets Storno.
    b.storno = args.cancellationAllowed && correctionType && *correctionType != u"S";
    if (b.storno && datumPlcDvk) {
        const QDateTime& d = *datumPlcDvk;
        // Popravek is offered until midnight 365 days after the payment day begins, or always when
        // that date is empty. Without a DATUM_PLC_DVK field it is not offered on this path.
        b.popravek = !d.isValid() || now <= d.date().startOfDay().addDays(365);
    }
    // The FiledEdpNumber use (editable list exactly "DURS_ID_DOK", no cancellation) always gets
    // Popravek, whatever the dates are. The string comparison is exact, so a list written another
    // way does not match.
    if (args.editableFields == kDursIdDok && !args.cancellationAllowed)
        b.popravek = true;
    return b;
}

ExtraButtons extraButtons(const DetailsArgs& args, const db::Dataset& ds, const QDateTime& now)
{
    std::optional<QString> type;
    std::optional<QDateTime> plc;
    if (ds.hasField(QStringLiteral("CORRECTIONTYPE")))
        type = ds.asString(QStringLiteral("CORRECTIONTYPE"));
    if (ds.hasField(QStringLiteral("DATUM_PLC_DVK")))
        plc = ds.isNull(QStringLiteral("DATUM_PLC_DVK")) ? QDateTime() : ds.asDateTime(QStringLiteral("DATUM_PLC_DVK"));
    return extraButtons(args, type, plc, now);
}

QVector<FieldValue> newRecordValues(qint64 newId, const DetailsArgs& args)
{
    QVector<FieldValue> v = {
        {QStringLiteral("ID_REK2_ANAL"), QVariant(qlonglong(newId))},
        {QStringLiteral("ID_REK2_ZBIR"), QVariant(0)},
        {QStringLiteral("STATUS"), QStringLiteral("O")},
        {QStringLiteral("SFVP"), args.security},
        {QStringLiteral("SFKPN"), QVariant(qlonglong(args.coupon))},
    };
    if (args.defaultDate.isValid()) {
        // Both dates are set to midnight of the default day, and its time of day is dropped.
        const QDateTime day = args.defaultDate.date().startOfDay();
        v.push_back({QStringLiteral("DATUM_IZP_DIV"), day});
        v.push_back({QStringLiteral("DATUM_PLC_DVK"), day});
    }
    return v;
}

qint64 newAnalyticId(db::Session& session)
{
    db::Query q(session);
    q.setSql(QStringLiteral("select ID_REK2_ANAL_SEQ.NEXTVAL AS NewId from dual"));
    q.execute();
    q.next();
    return q.value(0).toLongLong();
}

QString payerTaxNumber(const db::Dataset& ds)
{
    return ds.hasField(QStringLiteral("IZPLAC_DVS")) ? ds.asString(QStringLiteral("IZPLAC_DVS")) : QString();
}

QString edpPrefix(const QString& izplacDvs) { return QStringLiteral("EDP-") + izplacDvs + u'-'; }

QString edpPrefill(const QString& boxText, const QString& izplacDvs)
{
    // A box that already holds text keeps it.
    return boxText.isEmpty() ? edpPrefix(izplacDvs) : boxText;
}

EdpCheck checkEdpFormat(const QString& text, const QString& izplacDvs)
{
    // The prefix must match exactly, case included, and the length limit counts the prefix as
    // well.
    if (!text.startsWith(edpPrefix(izplacDvs)) || text.size() > kMaxEdpLength)
        return EdpCheck::WrongFormat;
    for (const QChar c : text)
        if (!c.isPrint() || c.isSpace())
            return EdpCheck::WrongFormat;
    return EdpCheck::Ok;
}

namespace {
// A refused number as a message shows it: a control character as an escape ("\n"), a
// number longer than a line cut short with its length.
QString shownEdp(const QString& text)
{
    constexpr int kShown = 60;
    QString out;
    for (const QChar c : text.left(kShown)) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (!c.isPrint())
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > kShown)
        out += QStringLiteral("… (%1 znakov)").arg(text.size());
    return out;
}
} // namespace

EdpCheck checkEdp(db::Session& session, const QString& text, const QString& izplacDvs, const QVariant& idRek2Zbir)
{
    // The format is checked first, so malformed text never reaches the database.
    if (checkEdpFormat(text, izplacDvs) != EdpCheck::Ok)
        return EdpCheck::WrongFormat;
    db::Query q(session);
    QString sql = QStringLiteral("select * from REK2_ZBIR_HST\nWHERE DURS_ID_DOK=:DURS_ID_DOK");
    // "<> NULL" holds for no row: a record without an id would let every number through.
    if (idRek2Zbir.isValid() && !idRek2Zbir.isNull()) {
        sql += QStringLiteral("\nAND ID_REK2_ZBIR<>:ID_REK2_ZBIR");
        q.setVariable(QStringLiteral("ID_REK2_ZBIR"), idRek2Zbir);
    }
    q.setSql(sql);
    q.setVariable(QStringLiteral("DURS_ID_DOK"), text);
    q.execute();
    // Any matching history row counts as a use. The record's own rows are excluded only when its
    // id is given.
    return q.next() ? EdpCheck::AlreadyUsed : EdpCheck::Ok;
}

QString edpMessage(EdpCheck result, const QString& text)
{
    switch (result) {
    case EdpCheck::WrongFormat:
        return QStringLiteral("EDP številka ") + shownEdp(text) + QStringLiteral(" ni pravilnog formata. EDP-DVS-n ");
    case EdpCheck::AlreadyUsed:
        return QStringLiteral("EDP številka ") + shownEdp(text) + QStringLiteral(" že obstaja!");
    case EdpCheck::Ok:
        break;
    }
    return {};
}

EdpDecision leaveEdpBox(db::Session& session, const QString& text, const QString& izplacDvs, const QVariant& idRek2Zbir)
{
    EdpDecision d;
    // The pre-fill alone is no number: a box entered and left untouched stores nothing.
    if (text.isEmpty() || text == edpPrefix(izplacDvs))
        return d;
    d.check = checkEdp(session, text, izplacDvs, idRek2Zbir);
    // For Ok, edpMessage returns an empty text, so only a warning carries a message.
    d.action = d.check == EdpCheck::Ok ? EdpAction::Store : EdpAction::Warn;
    d.message = edpMessage(d.check, text);
    return d;
}

} // namespace rek2::edit
