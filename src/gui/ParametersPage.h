#pragma once
#include "tab/ParametersTab.h"

#include <QHash>
#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QDateEdit;

namespace rek2 {

class RekContext;

// The "Parametri" tab: on the left the payer, the responsible person and phone with their
// "INI" marks, the payment sub-account, the two folders and the event codes, saved by
// "Shrani" into the settings file and REK2_SIF; on the right the column mapping of the
// spreadsheet import (REK2_IMPORT_PARAMS), saved by its own "Shrani". The handlers only
// move texts between the edits and ParametersTab.
class ParametersPage : public QWidget {
    Q_OBJECT
public:
    // Runs one user action the way the window runs all of them (errors to the error box).
    using ActionRunner = std::function<void(const std::function<void()>&)>;

    // `programFolder`: the folder of "rek2.ini" and the base of relative folders.
    ParametersPage(RekContext& ctx, QString programFolder, ActionRunner runAction = {}, QWidget* parent = nullptr);

    // Filling the tab: the settings fields into the left panel, the mapping read afresh
    // into the right one (unsaved mapping edits are dropped). Run on entering the tab.
    void fill();

    // The mapping edit of a REK2_IMPORT_PARAMS column ("START_PODATKOV", "KOLONA_012", ...).
    QLineEdit* mappingEdit(const QString& column) const { return m_mappingEdits.value(column); }

public slots:
    void saveParameters();
    void saveImportMapping();

public:
    // Left panel (object name Panel17)
    QGroupBox* payerBox = nullptr;
    QLineEdit* payerName = nullptr;
    QLineEdit* payerAddress = nullptr;
    QLineEdit* payerTaxNumber = nullptr;
    QLineEdit* responsiblePerson = nullptr;
    QLineEdit* responsiblePhone = nullptr;
    QLineEdit* paymentSubaccount = nullptr;
    QLineEdit* xmlFolder = nullptr;
    QLineEdit* xmlArchiveFolder = nullptr;
    QLineEdit* taxEventCodes = nullptr;
    QLabel* responsiblePersonIniMark = nullptr;
    QLabel* responsiblePhoneIniMark = nullptr;
    QLabel* taxEventCodesLabel = nullptr;     // the codes' label
    QLabel* taxEventCodesIniMark = nullptr;  // the codes' mark
    QPushButton* saveButton = nullptr;
    QSpinBox* checkEdpDays = nullptr; // "Stanje" of the check: days without an EDP number
    QDateEdit* checkRekoFrom = nullptr; // "Obrazec" of the check: the REK-O form's first payout day
    // Right panel (object name Panel18)
    QGroupBox* importMappingBox = nullptr;
    QPushButton* saveMappingButton = nullptr;

private:
    void buildLeft();
    void buildRight();
    void run(const std::function<void()>& action);
    ParametersService::Panel shownPanel() const;
    void showPanel(const ParametersService::Panel& p);
    void fillMapping();

    RekContext& m_ctx;
    ParametersTab m_tab;
    ActionRunner m_runAction;
    QHash<QString, QLineEdit*> m_mappingEdits;
};

} // namespace rek2
