#pragma once
#include "filing/ReturnFile.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <utility>

namespace rek2 {

class RekContext;
struct XmlRunResult;

namespace filing_detail {

// The returns whose files are written and not yet filed. Units of about a second: a unit's
// commit waits for the disk, and a day of hundreds of returns would otherwise spend most of
// its run on those waits.
class FilingUnit {
public:
    explicit FilingUnit(RekContext& ctx, XmlRunResult& result) : m_ctx(ctx), m_result(result) {}
    ~FilingUnit() { discard(); }

    void add(PendingReturn p)
    {
        if (m_pending.isEmpty())
            m_started.start();
        m_pending << std::move(p);
    }
    bool full() const { return !m_pending.isEmpty() && m_started.elapsed() >= unitMs(); }
    // The analytic records moved into history by the units committed so far.
    qint64 moved() const { return m_moved; }

    // Files the pending returns: one transaction, then the files take their final names.
    void file();

    // After an error: the written files of returns not filed are removed.
    void discard() noexcept;

private:
    static QString replacedMessage(const QString& files);
    // The unit's entry in the audit trail, in its transaction.
    void recordInTrail(int moved);

    // About a second; REK2_XML_UNIT_MS sets another length (0: a unit a return), for the tests
    // that end a run between two units.
    static qint64 unitMs();
    RekContext& m_ctx;
    XmlRunResult& m_result;
    qint64 m_moved = 0;
    QList<PendingReturn> m_pending;
    QElapsedTimer m_started;
};

} // namespace filing_detail
} // namespace rek2
