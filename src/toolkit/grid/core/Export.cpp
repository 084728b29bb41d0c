/*
 * Writes a dataset's chosen fields to a dBase, Paradox, fixed-length text, CSV or xlsx file.
 * exportDataset disables the dataset's controls, builds the ExportField list with exportFields,
 * opens a PartFile beside the target and hands it to the writer for the format. Each writer loops
 * over the records through eachRecord, which reports progress and stops on a false answer. Only a
 * writer that finished every record lets the part file be renamed over the target; on cancel or
 * error the target is untouched, and the part file and its folder are removed. Text for the dBase,
 * Paradox and fixed-length files is converted through iconv to windows-1250, while CSV and xlsx
 * text is UTF-8.
 */
#include "toolkit/grid/core/Export.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "base/SafeFile.h"
#include "db/Dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <unistd.h>
extern "C" {
#include <paradox.h> // a C header without C++ guards
}
#include <shapefil.h>
#include <xlsxwriter.h>

namespace rek2::toolkit {

namespace {

// Widths in characters of integer and float columns, used both by the dBase field definitions and
// by textWidth.
constexpr int kIntegerWidth = 18;
constexpr int kFloatWidth = 20;
// The decimals used for a float whose display format has no dot.
constexpr int kDefaultDecimals = 6;

bool isNullValue(const QVariant& v)
{
    // An invalid QVariant and a null value of any type both count as no value.
    return !v.isValid() || v.isNull();
}

int decimalsOf(const QString& format)
{
    // Counts the 0 and # characters right after the first dot. "#,##0.00" gives 2, "0." gives 0,
    // and a format without a dot gives -1, which exportFields turns into kDefaultDecimals.
    const int dot = format.indexOf(u'.');
    if (dot < 0)
        return -1;
    int n = 0;
    for (int i = dot + 1; i < format.size() && (format[i] == u'0' || format[i] == u'#'); ++i)
        ++n;
    return n;
}

QDateTime dateTimeOf(const QVariant& v)
{
    // A date becomes midnight of its day, so date and date-time values share one path.
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

// Restores the dataset's controls after the export, also on error or cancel.
class ControlsOff {
public:
    explicit ControlsOff(db::Dataset& ds) : m_ds(ds) { m_ds.disableControls(); }
    ~ControlsOff() { m_ds.enableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    db::Dataset& m_ds;
};

// The file being written: a temporary name in a folder of its own beside the target, made
// afresh and open to this account only, so that nobody can leave a link under the name the
// writer (ours, or a library that opens files by name) writes to; renamed over the target when
// committed, removed with its folder otherwise.
class PartFile {
public:
    // `suffix`: the extension a library insists on (shapelib names its files ".dbf").
    PartFile(const QString& target, const QString& suffix)
        : m_target(target)
    {
        const QFileInfo fi(target);
        // The folder is named after the target, with a dot in front and mkdtemp's six X's. mkdtemp
        // fills the X's in place, which is why it gets a mutable buffer, and creates the folder
        // with owner-only permissions.
        QByteArray folder = QFile::encodeName(fi.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(fi.fileName())));
        if (!::mkdtemp(folder.data()))
            throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati: %2")
                            .arg(QDir::toNativeSeparators(target), SafeFile::reason(errno)));
        m_folder = QFile::decodeName(folder);
        // The part name keeps any suffix a library requires: for report.dbf it is
        // ".report.dbf.part.dbf".
        m_part = m_folder + QStringLiteral("/.%1.part%2").arg(fi.fileName(), suffix);
    }
    ~PartFile()
    {
        // An uncommitted part file is deleted. The folder is removed in both cases, which rmdir
        // does only once the folder is empty.
        if (!m_committed)
            ::unlink(QFile::encodeName(m_part).constData());
        ::rmdir(QFile::encodeName(m_folder).constData());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    const QString& path() const { return m_part; }
    QByteArray nativePath() const { return QFile::encodeName(m_part); }
    void commit()
    {
        // rename() replaces an existing file of the name in one step.
        if (std::rename(QFile::encodeName(m_part).constData(), QFile::encodeName(m_target).constData()) != 0)
            throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati: %2")
                            .arg(QDir::toNativeSeparators(m_target), QString::fromLocal8Bit(std::strerror(errno))));
        // Set only after the rename succeeded, so a failed commit still removes the part file.
        m_committed = true;
    }

private:
    QString m_target;
    QString m_folder;
    QString m_part;
    bool m_committed = false;
};

// Every write error goes through here: an Error naming the file with native separators, with the
// detail added when one is given. It never returns.
[[noreturn]] void writeFailed(const QString& file, const QString& detail = {})
{
    throw Error(detail.isEmpty() ? QStringLiteral("Datoteke %1 ni mogoče zapisati").arg(QDir::toNativeSeparators(file))
                                 : QStringLiteral("Datoteke %1 ni mogoče zapisati: %2")
                                       .arg(QDir::toNativeSeparators(file), detail));
}

QByteArray convert(const char* to, const char* from, const QByteArray& in)
{
    iconv_t cd = iconv_open(to, from);
    // When iconv cannot open this conversion, the bytes come back unconverted.
    if (cd == iconv_t(-1))
        return in;
    // Four output bytes per input byte, plus four, leave room for both directions of conversion
    // used in this file.
    QByteArray out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        // A complete conversion ends the loop. After a failure, errno tells whether a character
        // had no equivalent or the input ended mid-character.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // A character the code page lacks: a question mark in its place.
            if (dstLeft == 0)
                break;
            *dst++ = '?';
            --dstLeft;
            // skip one UTF-8 character (or one byte of the source)
            int skip = 1;
            if (std::strcmp(from, "UTF-8") == 0) {
                const unsigned char c = static_cast<unsigned char>(*src);
                // The lead byte gives the UTF-8 length: 0xF0 and above four bytes, 0xE0 three,
                // 0xC0 two, anything else one.
                skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            }
            // Never skips past the end of the input.
            skip = int(qMin(size_t(skip), srcLeft));
            src += skip;
            srcLeft -= size_t(skip);
            continue;
        }
        // Any other error, such as a full output buffer, stops the conversion; the bytes converted
        // so far are kept.
        break;
    }
    iconv_close(cd);
    // The result is cut to the bytes actually written.
    out.truncate(int(dst - out.data()));
    return out;
}

// One record's value of a column: the shown text for handler fields, the stored value else.
QVariant valueOf(const db::Dataset& ds, int row, const ExportField& f)
{
    // Fields listed for display text take the grid's text; exportFields gives them the String
    // type.
    if (f.asText)
        return ds.displayText(row, f.sourceIndex);
    const QVariant v = ds.valueAt(row, f.sourceIndex);
    // The grid shows such a 0 as an empty cell: the file keeps it empty too.
    if (f.zeroIsEmpty && !isNullValue(v) && v.toString().trimmed() == u"0")
        return {};
    return v;
}

// The text of a value in the fixed-length and .csv files.
QString plainText(const ExportField& f, const QVariant& v, QChar decimalSep)
{
    if (isNullValue(v))
        return {};
    switch (f.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
        // Integers are first rounded to the nearest whole number, halves away from zero, so 2.5 is
        // written as 3.
        return QString::number(qint64(std::llround(v.toDouble())));
    case FieldType::Float:
    case FieldType::Currency: {
        // Always f.decimals places, then the dot is swapped for the caller's separator: 3.14159
        // with 2 decimals and ',' gives 3,14.
        QString s = QString::number(v.toDouble(), 'f', f.decimals);
        if (decimalSep != u'.')
            s.replace(u'.', decimalSep);
        return s;
    }
    case FieldType::Date:
        return fmt::date(dateTimeOf(v));
    case FieldType::DateTime: {
        const QDateTime dt = dateTimeOf(v);
        // An invalid date-time is written as empty text.
        return dt.isValid() ? fmt::date(dt.date()) + u' ' + fmt::time(dt.time()) : QString();
    }
    case FieldType::Boolean:
        // One character, matching the width of 1 that textWidth gives booleans.
        return v.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    default:
        return v.toString();
    }
}

using RowWriter = std::function<void(int row)>;

// The record loop shared by every format: progress before the first record and after each.
bool eachRecord(int total, const ProgressFn& progress, const RowWriter& write)
{
    // A false answer at any step returns false at once. The rows already written stay in the part
    // file, which is then not committed.
    if (progress && !progress(0, total))
        return false;
    for (int r = 0; r < total; ++r) {
        write(r);
        if (progress && !progress(r + 1, total))
            return false;
    }
    return true;
}

// --- dBase ---------------------------------------------------------------------------

bool writeDbf(db::Dataset& ds, const QVector<ExportField>& fields, const PartFile& part, const ProgressFn& progress)
{
    // Language driver 200: the Central European code page windows-1250; no .cpg beside.
    DBFHandle h = DBFCreateEx(part.nativePath().constData(), "LDID/200");
    // A null handle means the file could not be created.
    if (!h)
        writeFailed(part.path());
    // Closes the handle when a writeFailed throw leaves the function early. The handle is cleared
    // after the normal close so that it is not closed twice.
    struct Closer {
        DBFHandle h;
        ~Closer()
        {
            if (h)
                DBFClose(h);
        }
    } closer{h};

    for (const ExportField& f : fields) {
        // exportFields builds names from ASCII letters, digits and '_' only, so toLatin1 loses
        // nothing.
        const QByteArray name = f.name.toLatin1();
        int rc = -1;
        switch (f.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
            rc = DBFAddField(h, name.constData(), FTInteger, kIntegerWidth, 0);
            break;
        case FieldType::Float:
        case FieldType::Currency:
            rc = DBFAddField(h, name.constData(), FTDouble, kFloatWidth, f.decimals);
            break;
        case FieldType::Date:
            rc = DBFAddField(h, name.constData(), FTDate, 8, 0);
            break;
        case FieldType::Boolean:
            rc = DBFAddField(h, name.constData(), FTLogical, 1, 0);
            break;
        default:
            // String and date-time fields use the width exportFields worked out.
            rc = DBFAddField(h, name.constData(), FTString, f.width, 0);
            break;
        }
        if (rc < 0)
            writeFailed(part.path(), f.name);
    }
    const bool done = eachRecord(ds.recordCount(), progress, [&](int r) {
        for (int c = 0; c < fields.size(); ++c) {
            const ExportField& f = fields[c];
            const QVariant v = valueOf(ds, r, f);
            int ok = 1;
            // An empty display text is written as NULL, the same as a missing value.
            if (isNullValue(v) || (f.asText && v.toString().isEmpty())) {
                ok = DBFWriteNULLAttribute(h, r, c);
            } else {
                switch (f.type) {
                case FieldType::SmallInt:
                case FieldType::Integer:
                case FieldType::Float:
                case FieldType::Currency:
                    // Integers go in as doubles as well; the field's zero decimals decide how they
                    // appear.
                    ok = DBFWriteDoubleAttribute(h, r, c, v.toDouble());
                    break;
                case FieldType::Date: {
                    QByteArray d = dateTimeOf(v).date().toString(QStringLiteral("yyyyMMdd")).toLatin1();
                    // The library writes a date field as a number; its eight characters go in as they are.
                    ok = DBFWriteAttributeDirectly(h, r, c, d.data());
                    break;
                }
                case FieldType::Boolean:
                    ok = DBFWriteLogicalAttribute(h, r, c, v.toBool() ? 'T' : 'F');
                    break;
                default: {
                    // String and date-time values land here. The text is cut to the field width in
                    // characters before it is converted to windows-1250.
                    const QByteArray s = toCp1250(plainText(f, v, u',').left(f.width));
                    ok = DBFWriteStringAttribute(h, r, c, s.constData());
                    break;
                }
                }
            }
            if (!ok)
                writeFailed(part.path());
        }
    });
    // Closed before returning, so the file is complete before any commit; the Closer's handle is
    // cleared to avoid a second close.
    DBFClose(h);
    closer.h = nullptr;
    return done;
}

// --- Paradox -------------------------------------------------------------------------

void paradoxError(pxdoc_t*, int type, const char* msg, void* data)
{
    // Warnings are ignored. Only the first error message is kept in the QString given as user
    // data, so later messages cannot replace the first cause.
    if (type == PX_Warning)
        return;
    auto* text = static_cast<QString*>(data);
    if (text && text->isEmpty())
        *text = QString::fromLocal8Bit(msg);
}

bool writeParadox(db::Dataset& ds, const QVector<ExportField>& fields, const PartFile& part, const ProgressFn& progress)
{
    // PX_boot runs once per process, on the first Paradox export, through the static's
    // initialiser.
    static const bool booted = [] {
        PX_boot();
        return true;
    }();
    Q_UNUSED(booted);
    QString error;
    // The handler gets &error, so failures of later calls are reported with the library's own
    // message.
    pxdoc_t* doc = PX_new3(paradoxError, nullptr, nullptr, nullptr, &error);
    if (!doc)
        writeFailed(part.path());
    // open tells whether PX_close is still due; the document itself is always deleted.
    struct Closer {
        pxdoc_t* doc;
        bool open = false;
        ~Closer()
        {
            if (open)
                PX_close(doc);
            PX_delete(doc);
        }
    } closer{doc};

    // The library takes the field array and the names over and frees them with the document.
    auto* defs = static_cast<pxfield_t*>(std::calloc(size_t(fields.size()), sizeof(pxfield_t)));
    QVector<int> offsets;
    int recordSize = 0;
    for (int c = 0; c < fields.size(); ++c) {
        const ExportField& f = fields[c];
        pxfield_t& d = defs[c];
        d.px_fname = strdup(f.name.left(25).toLatin1().constData());
        switch (f.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
            d.px_ftype = pxfLong;
            d.px_flen = 4;
            break;
        case FieldType::Float:
        case FieldType::Currency:
            d.px_ftype = pxfNumber;
            d.px_flen = 8;
            break;
        case FieldType::Date:
            d.px_ftype = pxfDate;
            d.px_flen = 4;
            break;
        case FieldType::Boolean:
            d.px_ftype = pxfLogical;
            d.px_flen = 1;
            break;
        default:
            d.px_ftype = pxfAlpha;
            // Alpha fields hold 1 to 255 bytes.
            d.px_flen = qBound(1, f.width, 255);
            break;
        }
        // offsets[c] is where field c starts in the record buffer. A long, a number and a 20-byte
        // alpha field give offsets 0, 4 and 12, and a record of 32 bytes.
        offsets << recordSize;
        recordSize += d.px_flen;
    }
    if (PX_create_file(doc, defs, fields.size(), part.nativePath().constData(), pxfFileTypNonIndexDB) < 0)
        writeFailed(part.path(), error);
    closer.open = true;
    // Code page 1250 matches the toCp1250 conversion of the alpha values.
    PX_set_value(doc, "codepage", 1250);
    PX_set_tablename(doc, QFileInfo(part.path()).completeBaseName().toLatin1().constData());

    QByteArray record(recordSize, '\0');
    const bool done = eachRecord(ds.recordCount(), progress, [&](int r) {
        // The buffer is zeroed for every record, because null values are skipped and must read as
        // empty.
        record.fill('\0');
        for (int c = 0; c < fields.size(); ++c) {
            const ExportField& f = fields[c];
            const QVariant v = valueOf(ds, r, f);
            char* at = record.data() + offsets[c];
            const int len = defs[c].px_flen;
            if (isNullValue(v))
                continue; // zeros: an empty value
            switch (defs[c].px_ftype) {
            case pxfLong:
                PX_put_data_long(doc, at, len, int(std::llround(v.toDouble())));
                break;
            case pxfNumber:
                PX_put_data_double(doc, at, len, v.toDouble());
                break;
            case pxfDate: {
                const QDate d = dateTimeOf(v).date();
                PX_put_data_long(doc, at, len, int(PX_GregorianToSdn(d.year(), d.month(), d.day()) - 1721425));
                break;
            }
            case pxfLogical:
                PX_put_data_byte(doc, at, len, v.toBool() ? 1 : 0);
                break;
            default: {
                QByteArray s = toCp1250(plainText(f, v, u',')).left(len);
                // An empty text leaves the zeroed bytes, which read as an empty value.
                if (!s.isEmpty())
                    PX_put_data_alpha(doc, at, len, s.data());
                break;
            }
            }
        }
        // A record the library cannot store ends the export through writeFailed, with the
        // handler's message if there is one.
        if (PX_put_record(doc, record.data()) < 0)
            writeFailed(part.path(), error);
    });
    PX_close(doc);
    closer.open = false;
    // An error reported only during PX_close still fails the export here, even when every record
    // went in.
    if (!error.isEmpty())
        writeFailed(part.path(), error);
    return done;
}

// --- Fixed-length text ---------------------------------------------------------------

int textWidth(const ExportField& f)
{
    // Widths in characters for the fixed-length text: dates 10, date-times 19, booleans 1 and
    // strings the width exportFields gave.
    switch (f.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
        return kIntegerWidth;
    case FieldType::Float:
    case FieldType::Currency:
        return kFloatWidth;
    case FieldType::Date:
        return 10;
    case FieldType::DateTime:
        return 19;
    case FieldType::Boolean:
        return 1;
    default:
        return f.width;
    }
}

// A text file of the export, made new and written in pieces of some 64 KB.
class TextOut {
public:
    // The part file is opened in SafeFile's CreateNew mode, inside the fresh folder PartFile made.
    explicit TextOut(const QString& path) : m_path(path), m_file(path, SafeFile::Mode::CreateNew)
    {
        if (!m_file.isOpen())
            writeFailed(m_path, m_file.errorString());
    }
    void add(const QByteArray& bytes)
    {
        m_buffer += bytes;
        // Bytes are written once 64 KB have gathered, so a large export makes few write calls.
        if (m_buffer.size() >= 64 * 1024)
            flush();
    }
    void finish()
    {
        flush();
        // The close is checked as well as each write, and a failure in either ends the export.
        if (!m_file.close())
            writeFailed(m_path, m_file.errorString());
    }

private:
    void flush()
    {
        if (!m_file.write(m_buffer))
            writeFailed(m_path, m_file.errorString());
        m_buffer.clear();
    }

    QString m_path;
    SafeFile m_file;
    QByteArray m_buffer;
};

bool writeFixedText(db::Dataset& ds, const QVector<ExportField>& fields, const PartFile& part, const ProgressFn& progress)
{
    TextOut file(part.path());
    const bool done = eachRecord(ds.recordCount(), progress, [&](int r) {
        QString line;
        for (const ExportField& f : fields) {
            const int w = textWidth(f);
            // Each value is cut to its width, then numbers are padded on the left and everything
            // else on the right. 42 in an integer column becomes 16 spaces and "42".
            const QString s = plainText(f, valueOf(ds, r, f), u'.').left(w);
            line += isNumericType(f.type) ? s.rightJustified(w) : s.leftJustified(w);
        }
        // The line is converted as a whole; each character the code page lacks becomes one '?'.
        // Each line ends with CR LF.
        QByteArray bytes = toCp1250(line);
        bytes += "\r\n";
        file.add(bytes);
    });
    file.finish();
    return done;
}

// --- .csv ----------------------------------------------------------------------------

QString csvField(const QString& s)
{
    // A field is quoted only when it holds the ';' separator, a quote or a line break. Quotes
    // inside are doubled, so a;"b becomes "a;""b".
    if (!s.contains(u';') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    QString q = s;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

bool writeCsv(db::Dataset& ds, const QVector<ExportField>& fields, const PartFile& part, const ProgressFn& progress)
{
    TextOut file(part.path());
    // The byte-order mark tells spreadsheets the text is UTF-8.
    QByteArray head("\xEF\xBB\xBF");
    QStringList labels;
    for (const ExportField& f : fields)
        labels << csvField(f.label);
    // The header row holds the field labels, separated by ';' like the records.
    head += labels.join(u';').toUtf8() + "\r\n";
    file.add(head);
    const bool done = eachRecord(ds.recordCount(), progress, [&](int r) {
        QStringList cells;
        // Decimal commas are used; the ';' separator keeps them apart from the field breaks.
        for (const ExportField& f : fields)
            cells << csvField(plainText(f, valueOf(ds, r, f), u','));
        file.add(cells.join(u';').toUtf8() + "\r\n");
    });
    file.finish();
    return done;
}

// --- .xlsx ---------------------------------------------------------------------------

QByteArray excelFormat(const ExportField& f)
{
    // The field's display format with trailing dots removed. Without one, a float with 2 decimals
    // gets "0.00", and anything else gets "0".
    QString p = f.displayFormat;
    while (p.endsWith(u'.'))
        p.chop(1);
    if (p.isEmpty())
        p = f.decimals > 0 && isFloatType(f.type) ? QStringLiteral("0.") + QString(f.decimals, u'0') : QStringLiteral("0");
    return p.toUtf8();
}

bool writeXlsx(db::Dataset& ds, const QVector<ExportField>& fields, const PartFile& part, const ProgressFn& progress)
{
    lxw_workbook* wb = workbook_new(part.nativePath().constData());
    if (!wb)
        writeFailed(part.path());
    // The Closer holds closed by reference, so setting it before the explicit close keeps the
    // Closer from closing the workbook again.
    bool closed = false;
    struct Closer {
        lxw_workbook* wb;
        bool& closed;
        ~Closer()
        {
            if (!closed)
                workbook_close(wb);
        }
    } closer{wb, closed};
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format* dateFmt = workbook_add_format(wb);
    format_set_num_format(dateFmt, "dd.mm.yyyy");
    lxw_format* dateTimeFmt = workbook_add_format(wb);
    format_set_num_format(dateTimeFmt, "dd.mm.yyyy hh:mm:ss");
    QVector<lxw_format*> numberFmt(fields.size(), nullptr);
    for (int c = 0; c < fields.size(); ++c) {
        const ExportField& f = fields[c];
        if (isNumericType(f.type)) {
            numberFmt[c] = workbook_add_format(wb);
            format_set_num_format(numberFmt[c], excelFormat(f).constData());
        }
        worksheet_write_string(ws, 0, lxw_col_t(c), f.label.toUtf8().constData(), bold);
        // Column width in characters: dates 11, date-times 19, otherwise the wider of the field
        // width and the label, kept between 6 and 60. One more is added for room, so a field of
        // width 3 labelled "Qty" gets 7.
        const int w = f.type == FieldType::Date ? 11 : f.type == FieldType::DateTime ? 19 : qBound(6, qMax(f.width, int(f.label.size())), 60);
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), w + 1, nullptr);
    }
    // The header row stays in view while the sheet is scrolled.
    worksheet_freeze_panes(ws, 1, 0);
    const int total = ds.recordCount();
    // Row 0 is the header, so the records need total + 1 rows within the sheet's limit. Beyond
    // that limit the export fails before any record is written.
    if (total + 1 > LXW_ROW_MAX)
        writeFailed(part.path(), QStringLiteral("preveč vrstic za en list (%1)").arg(total));
    const bool done = eachRecord(total, progress, [&](int r) {
        const lxw_row_t row = lxw_row_t(r + 1);
        for (int c = 0; c < fields.size(); ++c) {
            const ExportField& f = fields[c];
            const QVariant v = valueOf(ds, r, f);
            // A null value leaves its cell empty.
            if (isNullValue(v))
                continue;
            lxw_error e = LXW_NO_ERROR;
            switch (f.type) {
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::Float:
            case FieldType::Currency:
                e = worksheet_write_number(ws, row, lxw_col_t(c), v.toDouble(), numberFmt[c]);
                break;
            case FieldType::Date:
            case FieldType::DateTime: {
                const QDateTime dt = dateTimeOf(v);
                // Only whole seconds are passed, so milliseconds are dropped.
                lxw_datetime x{dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(),
                               dt.time().minute(), double(dt.time().second())};
                e = worksheet_write_datetime(ws, row, lxw_col_t(c), &x,
                                             f.type == FieldType::Date ? dateFmt : dateTimeFmt);
                break;
            }
            case FieldType::Boolean:
                e = worksheet_write_boolean(ws, row, lxw_col_t(c), v.toBool(), nullptr);
                break;
            default: {
                const QString s = plainText(f, v, u',');
                if (!s.isEmpty())
                    e = worksheet_write_string(ws, row, lxw_col_t(c), s.toUtf8().constData(), nullptr);
                break;
            }
            }
            if (e != LXW_NO_ERROR)
                writeFailed(part.path(), QString::fromUtf8(lxw_strerror(e)));
        }
    });
    // closed is set before the call so that the Closer never closes a second time, even when
    // writeFailed throws below.
    closed = true;
    const lxw_error e = workbook_close(wb);
    // A close error is reported only for an export that finished. A cancelled one returns false,
    // and its part file is removed.
    if (done && e != LXW_NO_ERROR)
        writeFailed(part.path(), QString::fromUtf8(lxw_strerror(e)));
    return done;
}

} // namespace

QByteArray toCp1250(const QString& text)
{
    // Characters windows-1250 lacks become '?'. If iconv cannot convert to windows-1250, the UTF-8
    // bytes pass through unchanged.
    return convert("WINDOWS-1250", "UTF-8", text.toUtf8());
}

QString fromCp1250(const QByteArray& bytes)
{
    return QString::fromUtf8(convert("UTF-8", "WINDOWS-1250", bytes));
}

// The index of the chosen entry in exportFilters, counted from 1: 1 dBase, 2 Paradox, 4 xlsx, 5
// CSV. Index 3 and any other index give fixed-length text.
ExportFormat exportFormatOfFilter(int filterIndex)
{
    switch (filterIndex) {
    case 1:
        return ExportFormat::Dbase;
    case 2:
        return ExportFormat::Paradox;
    case 4:
        return ExportFormat::Xlsx;
    case 5:
        return ExportFormat::Csv;
    default:
        return ExportFormat::FixedText;
    }
}

QString exportFilters()
{
    return QStringLiteral("DBase (*.dbf);;Paradox (*.db);;Text fixed length (*.txt);;Excel (*.xlsx);;CSV (*.csv)");
}

QVector<ExportField> exportFields(const db::Dataset& ds, const QStringList& displayTextFields, const QStringList& columns)
{
    QVector<ExportField> out;
    QSet<QString> names;
    const auto& defs = ds.fields();
    const int rows = ds.recordCount();
    QList<int> chosen;
    // Named columns are taken in the given order, and unknown names are skipped. With no names,
    // every visible field is taken in field order.
    for (const QString& c : columns)
        if (const int i = ds.fieldIndex(c); i >= 0)
            chosen << i;
    if (columns.isEmpty())
        for (int i = 0; i < defs.size(); ++i)
            if (defs[i].visible)
                chosen << i;
    for (int i : std::as_const(chosen)) {
        const db::FieldDef& d = defs[i];
        ExportField f;
        f.sourceIndex = i;
        f.zeroIsEmpty = d.zeroIsEmpty;
        f.label = d.label.isEmpty() ? d.name : d.label;
        // Display-text fields are matched by name in any letter case, and they become strings.
        f.asText = displayTextFields.contains(d.name, Qt::CaseInsensitive);
        f.type = f.asText ? FieldType::String : fieldTypeOf(ds, i);
        // Memo and other fields are written as strings.
        if (f.type == FieldType::Memo || f.type == FieldType::Other)
            f.type = FieldType::String;
        if (isNumericType(f.type))
            f.displayFormat = d.displayFormat;
        if (isFloatType(f.type)) {
            const int dec = decimalsOf(d.displayFormat);
            f.decimals = dec >= 0 ? dec : kDefaultDecimals;
        }
        if (f.type == FieldType::String) {
            // A string's width is its display width for display-text fields and its stored size
            // otherwise. When that is 0 or less, the width is the longest text over all records.
            // It is then kept within 1 to 254.
            f.width = f.asText ? d.displayWidth : d.size;
            if (f.width <= 0) {
                for (int r = 0; r < rows; ++r)
                    f.width = qMax(f.width, int((f.asText ? ds.displayText(r, i) : ds.valueAt(r, i).toString()).size()));
            }
            f.width = qBound(1, f.width, 254);
        } else if (f.type == FieldType::DateTime) {
            // Date-times get the width of 19 their text uses.
            f.width = 19;
        }
        // Field names of the files: letters, digits and "_", at most 10 characters, unique.
        QString base;
        // Non-ASCII letters and all punctuation and spaces become '_', so "Št. računa" gives
        // "_T__RA_UNA".
        for (QChar ch : d.name.toUpper())
            base += (ch.isLetterOrNumber() && ch.unicode() < 128) ? ch : u'_';
        if (base.isEmpty())
            base = QStringLiteral("F");
        // A clashing name gets a number in place of its last characters. A second CUSTOMER_NAME,
        // cut to CUSTOMER_N, becomes CUSTOMER_1, and a third becomes CUSTOMER_2.
        QString name = base.left(10);
        for (int k = 1; names.contains(name); ++k) {
            const QString suffix = QString::number(k);
            name = base.left(10 - suffix.size()) + suffix;
        }
        names.insert(name);
        f.name = name;
        out << f;
    }
    return out;
}

QString suggestedExportFile(const QString& folder, const QString& title)
{
    QString name;
    // simplified() first turns runs of whitespace into single spaces. Then every character that is
    // not a letter, digit, space, '-' or '_' becomes '_'.
    for (QChar ch : title.simplified())
        name += (ch.isLetterOrNumber() || ch == u' ' || ch == u'-' || ch == u'_') ? ch : u'_';
    // A title with nothing usable left gets a fixed default name.
    if (name.trimmed().isEmpty())
        name = QStringLiteral("izvoz");
    return QDir(folder).filePath(name.trimmed() + QStringLiteral(".csv"));
}

QString withExportExtension(const QString& fileName, ExportFormat format)
{
    // A name that already has an extension keeps it, even when the extension does not match the
    // format.
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    switch (format) {
    case ExportFormat::Dbase: return fileName + QStringLiteral(".dbf");
    case ExportFormat::Paradox: return fileName + QStringLiteral(".db");
    case ExportFormat::FixedText: return fileName + QStringLiteral(".txt");
    case ExportFormat::Xlsx: return fileName + QStringLiteral(".xlsx");
    case ExportFormat::Csv: return fileName + QStringLiteral(".csv");
    }
    return fileName;
}

bool exportDataset(db::Dataset& ds, const QString& fileName, ExportFormat format, const QStringList& displayTextFields,
                   const ProgressFn& progress, const QStringList& columns)
{
    if (fileName.isEmpty())
        throw Error(QStringLiteral("Ime datoteke ni podano"));
    // The controls stay off from before the fields are measured until the function returns or
    // throws.
    ControlsOff off(ds);
    const QVector<ExportField> fields = exportFields(ds, displayTextFields, columns);
    if (fields.isEmpty())
        throw Error(QStringLiteral("Ni polj za izvoz"));
    PartFile part(fileName, format == ExportFormat::Dbase ? QStringLiteral(".dbf") : QString());
    bool done = false;
    switch (format) {
    case ExportFormat::Dbase:
        done = writeDbf(ds, fields, part, progress);
        break;
    case ExportFormat::Paradox:
        done = writeParadox(ds, fields, part, progress);
        break;
    case ExportFormat::FixedText:
        done = writeFixedText(ds, fields, part, progress);
        break;
    case ExportFormat::Xlsx:
        done = writeXlsx(ds, fields, part, progress);
        break;
    case ExportFormat::Csv:
        done = writeCsv(ds, fields, part, progress);
        break;
    }
    // A cancelled export returns false without a commit. PartFile's destructor then removes the
    // part file and its folder, and the target stays as it was.
    if (!done)
        return false;
    part.commit();
    return true;
}

} // namespace rek2::toolkit
