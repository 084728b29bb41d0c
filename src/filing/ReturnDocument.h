#pragma once
#include "filing/FilingRows.h"
#include "filing/REK_2_2.h"
#include "filing/RekXmlDocument.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace rek2 {

class RekContext;

namespace filing_detail {

// The document as the authority reads it: every line ends in CR LF, and the start tags of the
// taxpayer and of the analytic items are the filed ones, which the DOM layer cannot write as
// wanted (it writes them in the return's own namespace).
struct FiledForm {
    QByteArray taxpayerAsWritten;
    QByteArray taxpayerFiled;
    QByteArray itemFiled;

    FiledForm();
};

// The parts of a return's file around its analytic items, from the document model: the text
// before the first item and after the last, and the indentation of an item.
struct ReturnFrame {
    QByteArray head;
    QByteArray tail;
    QByteArray itemIndent;
};

// Fills the header and summary of one REK-2 document from the current summary record and the
// settings; the analytic items are written by the run one at a time.
class ReturnDocument {
public:
    ReturnDocument(RekContext& ctx, const SummaryRow& z, qint64 id) : m_ctx(ctx), m_z(z), m_id(id) {}

    void build(const QString& code);

    // The return has analytic records: an `AnalyticalData` element follows the summary, with an
    // empty item where the items go.
    void addItemsPlace();

    // The document in its filed form, split at the place of the items. An Error when a start
    // tag to be replaced is not one a line in the expected form: the taxpayer or the items
    // would be in the wrong namespace, and such a file is not written.
    ReturnFrame frame(const QString& xmlPath, const FiledForm& form) const;

private:
    void buildHeader(const TXMLEnvelope& env);
    void buildSummary(const TXMLREK_2& r, const QString& code);
    // NZV of the REK2_SIF row of group 'STATUS' with this code; nullopt when there is none.
    std::optional<QString> documentTypeName(const QString& code);

    RekContext& m_ctx;
    const SummaryRow& m_z;
    qint64 m_id;
    RekXmlDocument m_doc;
    bool m_withItems = false;
};

} // namespace filing_detail
} // namespace rek2
