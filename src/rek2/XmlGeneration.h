#pragma once
#include <QSet>
#include <QStringList>

namespace rek2 {

class RekContext;

// Which summary records of the list get a file: all of them, or those chosen.
struct ReturnSelection {
    bool all = true;
    QSet<qint64> ids;
    static ReturnSelection allRecords() { return {}; }
    static ReturnSelection only(QSet<qint64> chosen) { return {false, std::move(chosen)}; }
};

// "XML": writes one REK-2 file per chosen summary record, records the file on the event
// links and moves the returns into history.
class XmlGeneration {
public:
    // Returns the names of the files written in this run; the lists are closed when
    // anything was written.
    static QStringList generate(RekContext& ctx, const ReturnSelection& selection = ReturnSelection::allRecords());
};

} // namespace rek2
