/*
 * Shared pieces of the XML run: the select fragment that adds the coupon number, reading the
 * executed rows into hashes keyed by column, each return's file name, whole-number parsing and
 * directory sync.
 */
#include "filing/FilingRows.h"

#include "base/Formats.h"
#include "base/TextHelpers.h"
#include "db/Query.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace rek2::filing_detail {

std::optional<int> parseInt(const QString& text)
{
    bool ok = false;
    // Trimmed first; a value outside the int range fails toInt and yields nullopt.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// STKPN is null when SFKPN is not above zero or no coupon matches.
const char* const kSummarySelect =
    " select Z.*, (SELECT MAX(K.STKPN) FROM KPN K, SFVP S WHERE K.SFVP=S.SFVP AND K.SFKPN=Z.SFKPN AND Z.SFKPN>0) AS STKPN ";

QList<SummaryRow> readRows(db::Query& q)
{
    QList<SummaryRow> rows;
    while (q.next()) {
        SummaryRow r;
        for (int c = 0; c < q.columnCount(); ++c)
            r.insert(q.columnName(c), q.value(c));
        rows << r;
    }
    q.close();
    return rows;
}

QString baseFileName(const SummaryRow& z, qint64 id)
{
    QString name = QStringLiteral("REK2_") + PopraviNaziv(field(z, "SFVP")) + u'_' + field(z, "STKPN") + u'_'
                   + field(z, "CORRECTIONTYPE").trimmed() + u'_' + QString::number(id) + u'_' + field(z, "SIF_VRSTE_DOH")
                   + u'_' + fmt::yymmdd(dayOf(z, "DATUM_IZP"));
    const QDate taxPaid = dayOf(z, "DATUM_PLC_DVK");
    // The tax-payment day is added only when it is set and differs from the payout day.
    if (taxPaid.isValid() && taxPaid != dayOf(z, "DATUM_IZP"))
        name += u'_' + fmt::yymmdd(taxPaid);
    return name;
}

void syncFolder(const QString& folder)
{
    // If the folder cannot be opened, nothing is synced and no error is raised.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace rek2::filing_detail
