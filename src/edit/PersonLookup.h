#pragma once
#include "db/Dataset.h"

#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <QVector>

namespace rek2::edit {

// The person lookup of the details dialog: its statement from the user's two filters, the
// grid's fields, and what taking a person writes into the record.
//
// The filters go to the database as bound values, so any text the user types (an
// apostrophe, a percent sign) is a value, never part of the statement.
class PersonLookup {
public:
    struct Statement {
        QStringList lines;    // the statement, one line per element
        QVariantHash binds;   // :NZV, :DVS as used by the lines
        QString sql() const { return lines.join(u'\n'); }
    };

    // table: the lookup's table (letters, digits and '_' only; anything else throws
    // rek2::Error). nameFilter: the start of the name (NZV), any case; taxFilter: the
    // whole tax number (DVS). An empty filter sets no condition.
    static Statement statement(const QString& table, const QString& nameFilter, const QString& taxFilter);
    // Closes the dataset and gives it the statement and binds; the caller opens it.
    static void prepare(db::Dataset& lookup, const QString& table, const QString& nameFilter, const QString& taxFilter);

    // Upper case of the letters a to z only; every other character stays as it is.
    static QString upperAsciiLetters(const QString& s);

    // The grid's fields: IME "Ime" (40), NZV "Naziv" (80), DVS "Davčna številka" (10),
    // MTS "Matična številka" (15), NSL "Naslov" (40).
    static QVector<db::FieldDef> fields();
    static void declareFields(db::Dataset& lookup);

    // A chosen person, as the lookup's row gives it.
    struct Person {
        QString ime, nzv, nsl, dvs;
        static Person fromDataset(const db::Dataset& lookup);
    };
    struct Assignment {
        QString field;
        QString value;
    };
    // For each name of the lookup's field list that the person fills: NAZIV from IME, a blank
    // and NZV (trimmed), IME from IME, PRIIMEK from NZV, NASLOV from NSL, POOB_DVS from DVS.
    // Other names are skipped.
    static QVector<Assignment> take(const Person& p, const QStringList& lookupFields);
    // After taking a person: "Pomanjkljivi podatki o pooblaščencu!!" when some but not all of
    // the agent's NAZIV, NASLOV and POOB_DVS are empty; otherwise empty.
    static QString agentWarning(const QString& naziv, const QString& naslov, const QString& poobDvs);
};

} // namespace rek2::edit
