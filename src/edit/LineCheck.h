#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace rek2 {

class RekContext;

namespace db {
class Dataset;
}

namespace edit {

// One thing the details dialog found in a line before it stores it, with the boxes it is about.
struct FieldFinding {
    QStringList fields; // REK2_ANAL field names, the first the box to correct first
    QString text;       // as the clerk reads it
    bool error = true;  // an error keeps the line from being stored; a warning only asks

    // "Davčna številka, EMŠO": the titles of the fields, as the boxes are labelled.
    QString fieldTitles(const db::Dataset& ds) const;
};

// The rules a line must pass before it is stored, on the current record of an analytic
// dataset: the record rules (RecordRules, in the dialog's mode) and, given a context, the
// check's rules of a line on its own (check::ReturnCheck::lineFindings: tax number and EMŠO
// check digits, residence, country, the tax against the rate), so that the dialog refuses
// what the check before filing would refuse. A finding of the check on a box the record
// rules already named is left out: one reason per box. "Niso nafilani vsi podatki!" names
// the boxes left empty. Reads only.
QList<FieldFinding> checkLine(const db::Dataset& ds, RekContext* ctx);

// The findings as lines of one text, each preceded by a line break.
QString findingsText(const QList<FieldFinding>& findings);

} // namespace edit
} // namespace rek2
