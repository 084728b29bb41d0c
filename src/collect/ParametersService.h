#pragma once
#include <QHash>
#include <QString>
#include <QVector>

namespace rek2 {

class RekContext;

// The column mapping of the spreadsheet import: the first row of REK2_IMPORT_PARAMS.
// Every column but START_PODATKOV holds the letters of a spreadsheet column.
struct ImportMapping {
    struct Field {
        const char* column; // REK2_IMPORT_PARAMS column, e.g. "KOLONA_A052"
        const char* label;  // the label on the parameters tab, e.g. "Bruto znesek"
    };
    // The letter columns in the parameters tab's order (START_PODATKOV not included).
    static const QVector<Field>& fields();
    // The label of a letter column ("" for an unknown one).
    static QString label(const QString& column);

    bool exists = false;       // the table has a row
    int startPodatkov = 0;     // START_PODATKOV, first data row counted from 1 (0: not set)
    QHash<QString, QString> letters; // column name -> letters as stored (trimmed)

    QString value(const char* column) const { return letters.value(QString::fromLatin1(column)); }
    void setValue(const char* column, const QString& v) { letters.insert(QString::fromLatin1(column), v); }
};

// The parameters tab without widgets: what its left panel shows and saves (the payer,
// the responsible person and phone with their "INI" marks, the sub-account, the two
// folders and the event codes), and the import mapping saved by its own "Shrani".
class ParametersService {
public:
    // The left panel's edits and marks.
    struct Panel {
        QString izp;          // eIzp
        QString izpNaslov;    // eIzpNaslov
        QString izpDvs;       // eIzpDVS
        QString odgOsb;       // eOdgOsb
        QString telOdgOsb;    // eTelOdgOsb
        QString vplPodrcn;    // eVplPodRCN
        QString xmlPot;       // eXMLPot
        QString xmlArhivPot;  // eXMLArhivPot
        QString sfDogDvcOdt;  // eSfDogDvcOdt
        bool odgOsebaIni = false;     // lOdgOsebaIni shown
        bool odgOsebaTelIni = false;  // lOdgOsebaTelIni shown
        bool codesShown = false;      // the codes' edit, label and mark (gross-dividend support)
    };

    // Filling the tab from the settings fields. The folders and the codes keep what
    // `shown` holds when their setting is empty (the edit keeps its text).
    static Panel fill(const RekContext& ctx, const Panel& shown);
    static Panel fill(const RekContext& ctx);

    // bShraniIniClick: the settings file (programFolder + "rek2.ini", section "Splošno")
    // and the REK2_SIF rows, then the settings fields read again. A folder that cannot be
    // created is saved all the same, and "Pot ni ok, preverite!" is among the notices returned
    // for the caller to tell. A database error rolls the rows back and is thrown (the settings
    // file changes made before stay).
    static QStringList save(RekContext& ctx, const Panel& edited, const QString& programFolder);

    // The mapping as stored (exists false when the table has no row).
    static ImportMapping loadMapping(RekContext& ctx);
    // bShraniXLSParamsClick: updates the table's first row, or inserts the one row of an
    // empty table; committed at once. Throws rek2::Error on a database error.
    static void saveMapping(RekContext& ctx, const ImportMapping& mapping);
};

} // namespace rek2
