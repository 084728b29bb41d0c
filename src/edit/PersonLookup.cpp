/*
 * Builds the details dialog's person search and carries a chosen person into the record.
 * statement() turns a table name and the two filters into SQL lines with named binds, and
 * prepare() loads them into a closed dataset. fields() and declareFields() give the grid its
 * columns. Person::fromDataset() reads the current lookup row, take() maps it onto the record's
 * field names, and agentWarning() then judges the agent's three fields together.
 */
#include "edit/PersonLookup.h"

#include "base/Error.h"

namespace rek2::edit {

namespace {

// True only for a non-empty name made of ASCII letters, digits and '_'. A letter such as 'č' fails
// the < 128 test, so "OSEBE_2" passes while "OSEBE 2" and "" do not.
bool isIdentifier(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return true;
}

db::FieldDef field(const char* name, const QString& label, int width)
{
    db::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.label = label;
    f.displayWidth = width;
    // The storage size follows the display width, so each column holds as many characters as it
    // shows.
    f.size = width;
    f.kind = db::FieldKind::Text;
    return f;
}

} // namespace

QString PersonLookup::upperAsciiLetters(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return out;
}

PersonLookup::Statement PersonLookup::statement(const QString& table, const QString& nameFilter, const QString& taxFilter)
{
    // The table name is concatenated into the statement text, so only a bare identifier gets that
    // far.
    if (!isIdentifier(table))
        throw Error(QStringLiteral("Neveljavna tabela iskanja: %1").arg(table));
    Statement st;
    st.lines << QStringLiteral("SELECT * FROM ") + table;
    const bool name = !nameFilter.isEmpty(), tax = !taxFilter.isEmpty();
    if (name) {
        // upper() on both sides: the database folds the letters of both the same way.
        st.lines << QStringLiteral("WHERE upper(NZV) like upper(:NZV) ");
        // The appended '%' turns the filter into a prefix: "nov" is bound as "NOV%" and matches
        // every NZV that starts with those letters.
        st.binds.insert(QStringLiteral("NZV"), upperAsciiLetters(nameFilter) + u'%');
    }
    if (tax) {
        // Only the first condition opens WHERE; when both filters are given, the tax number is
        // joined to the name condition with AND.
        st.lines << (name ? QStringLiteral("AND DVS=:DVS ") : QStringLiteral("WHERE DVS=:DVS "));
        st.binds.insert(QStringLiteral("DVS"), taxFilter);
    }
    return st;
}

void PersonLookup::prepare(db::Dataset& lookup, const QString& table, const QString& nameFilter, const QString& taxFilter)
{
    const Statement st = statement(table, nameFilter, taxFilter);
    // The dataset is closed before its statement and binds change; opening it is left to the
    // caller.
    lookup.close();
    lookup.setSql(st.sql());
    for (auto it = st.binds.cbegin(); it != st.binds.cend(); ++it)
        lookup.setVariable(it.key(), it.value());
}

QVector<db::FieldDef> PersonLookup::fields()
{
    return {field("IME", QStringLiteral("Ime"), 20), field("NZV", QStringLiteral("Naziv"), 40),
            field("DVS", QStringLiteral("Davčna številka"), 10), field("MTS", QStringLiteral("Matična številka"), 15),
            field("NSL", QStringLiteral("Naslov"), 40)};
}

void PersonLookup::declareFields(db::Dataset& lookup)
{
    for (const db::FieldDef& f : fields())
        lookup.declareField(f);
}

PersonLookup::Person PersonLookup::Person::fromDataset(const db::Dataset& lookup)
{
    Person p;
    p.ime = lookup.asString(QStringLiteral("IME"));
    p.nzv = lookup.asString(QStringLiteral("NZV"));
    p.nsl = lookup.asString(QStringLiteral("NSL"));
    p.dvs = lookup.asString(QStringLiteral("DVS"));
    return p;
}

QVector<PersonLookup::Assignment> PersonLookup::take(const Person& p, const QStringList& lookupFields)
{
    QVector<Assignment> out;
    for (const QString& name : lookupFields) {
        // Names are trimmed and upper-cased before matching, so " naziv" counts as NAZIV. A name
        // listed twice yields two assignments.
        const QString f = name.trimmed().toUpper();
        if (f == u"NAZIV")
            out.push_back({f, (p.ime + u' ' + p.nzv).trimmed()});
        else if (f == u"IME")
            out.push_back({f, p.ime});
        else if (f == u"PRIIMEK")
            out.push_back({f, p.nzv});
        else if (f == u"NASLOV")
            out.push_back({f, p.nsl});
        else if (f == u"POOB_DVS")
            out.push_back({f, p.dvs});
    }
    return out;
}

QString PersonLookup::agentWarning(const QString& naziv, const QString& naslov, const QString& poobDvs)
{
    // Counts the empty values, 0 to 3. With NAZIV and NASLOV filled and POOB_DVS empty the count
    // is 1, which warns; all empty (no agent) or all filled gives no warning.
    const int empty = int(naziv.isEmpty()) + int(naslov.isEmpty()) + int(poobDvs.isEmpty());
    if (empty == 0 || empty == 3)
        return {};
    return QStringLiteral("Pomanjkljivi podatki o pooblaščencu!!");
}

} // namespace rek2::edit
