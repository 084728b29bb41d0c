#pragma once
#include <QDate>
#include <QList>
#include <QSet>
#include <QStringList>

namespace rek2 {

class RekContext;

// Returns the check before filing found errors in and that are to be written all the same:
// the clerk confirmed them in the window, or rek2cli was given --force.
struct FilingConsent {
    bool force = false;
    QSet<qint64> confirmed;
    bool allows(qint64 id) const { return force || confirmed.contains(id); }
};

// What an XML run did.
struct XmlRunResult {
    QStringList files;   // the files written, in the order of the returns
    QList<qint64> filed; // the returns moved into history
    QStringList mended;  // what an interrupted run had left, and what became of it
    qint64 failedRecord = 0; // the analytic record being written when the run failed, 0 if none
    QList<qint64> refused;   // not written: the check found errors and they were not confirmed
    // Why returns were not written, one message each, in the order of the returns. The run
    // shows none of them: it holds the filing lock, and a box left on screen would hold up
    // every other workstation; the caller tells them once the run is over.
    QStringList notices;
};

// "XML": writes one REK-2 file per chosen waiting return and files it: the file is recorded
// on the return's event links and the return moves into history.
//
// A return is filed as one unit. Its file is written completely under a temporary name of its
// own ("<name>.<process>-<random>.tml", made exclusively); then one transaction records the
// file on the links, copies the return into history and removes it from the working tables;
// only after the commit does the file take its final name (".xml"). A kill or a full disk
// leaves a return either filed with its whole file, or waiting as before with no file of its
// own in the output folder. Several returns share a unit of about a second, each of them whole.
// The run holds the database's filing lock throughout.
//
// Nothing is written through a symbolic link that an account which may write in the output
// folder left there: a link at a return's final name stops the run before that return, and a
// temporary file replaced while the run wrote it never takes the final name (found before the
// unit commits, its return stays waiting).
class XmlGeneration {
public:
    // Writes the waiting returns `ids` (REK2_ZBIR), in that order. The period is the one whose
    // analytic records must not be empty ("Nabor je prazen!"). A requested id that is not a
    // waiting return stops the run before anything is written. Each return is checked before its
    // file is written; one with errors is left waiting (and named) unless `consent` allows it.
    static XmlRunResult run(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids,
                            const FilingConsent& consent = {});
    // The same, telling what it did also when it fails (then with the error thrown): `result`
    // holds every return filed and its file before the failure.
    static void run(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids, XmlRunResult& result,
                    const FilingConsent& consent = {});

    // Mends what an interrupted run left behind in the output folder and the tables: a
    // temporary file of a return that was filed takes its final name, one of a return still
    // waiting is removed, and event links of a waiting return that record a file forget it
    // (the file, if there, is removed: the return is written again). Returns what it did.
    static QStringList mend(RekContext& ctx);
};

} // namespace rek2
