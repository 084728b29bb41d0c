/*
 * Passes the parameters page's values to ParametersService and check::ReturnCheck. `save` writes
 * the panel, then the check's two settings, reads the panel back and names each typed value that
 * did not come back unchanged. The import mapping is loaded and stored through the service.
 */
#include "tab/ParametersTab.h"

#include "check/ReturnCheck.h"
#include "context/RekContext.h"

namespace rek2 {

ParametersTab::ParametersTab(RekContext& ctx, QString programFolder)
    : m_ctx(ctx), m_programFolder(std::move(programFolder))
{
}

ParametersService::Panel ParametersTab::fill(const ParametersService::Panel& shown) const
{
    return ParametersService::fill(m_ctx, shown);
}

// Read through check::ReturnCheck from the context, not from the panel.
int ParametersTab::edpDays() const { return check::ReturnCheck::edpDays(m_ctx); }

QDate ParametersTab::formCutOver() const { return check::ReturnCheck::formCutOver(m_ctx); }

ParametersSaved ParametersTab::save(const ParametersService::Panel& typed, int edpDays, const QDate& formCutOver)
{
    ParametersSaved saved;
    saved.notices = ParametersService::save(m_ctx, typed, m_programFolder);
    check::ReturnCheck::setEdpDays(m_ctx, edpDays);
    check::ReturnCheck::setFormCutOver(m_ctx, formCutOver);
    // The panel shows what is now in force, so a value that could not be stored does not
    // look saved; the clerk is told which.
    saved.stored = ParametersService::fill(m_ctx, typed);
    // Adds `why` to notStored when the read-back value differs from the typed one.
    const auto compare = [&](const QString& was, const QString& is, const QString& why) {
        if (was != is)
            saved.notStored << why;
    };
    compare(typed.vplPodrcn, saved.stored.vplPodrcn, QStringLiteral("Vplačilni podračun (v REK2_SIF ni vrstice VPL_PODRCN)"));
    // The person and phone are compared only when both odgOsebaIni and odgOsebaTelIni are false.
    if (!typed.odgOsebaIni && !typed.odgOsebaTelIni) {
        compare(typed.odgOsb, saved.stored.odgOsb, QStringLiteral("Odgovorna oseba (v REK2_SIF ni vrstice ODGOV_OSB)"));
        compare(typed.telOdgOsb, saved.stored.telOdgOsb,
                QStringLiteral("Telefon odgovorne osebe (v REK2_SIF ni vrstice ODGOV_OSBT)"));
    }
    // The codes are compared only when the panel showed them.
    if (typed.codesShown)
        compare(typed.sfDogDvcOdt, saved.stored.sfDogDvcOdt,
                QStringLiteral("Šifre dog. za davčni odtegljaj (prazne šifre se ne shranijo)"));
    // edpDays and formCutOver are written but not read back or compared.
    return saved;
}

ImportMapping ParametersTab::mapping() const { return ParametersService::loadMapping(m_ctx); }

void ParametersTab::saveMapping(const ImportMapping& mapping) { ParametersService::saveMapping(m_ctx, mapping); }

} // namespace rek2
