// The statistics' exports: the profitability CSV, the report PDF and the
// dialog that chooses which report it holds.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "app/ui/await_dialog.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "platform/core/errors.h"
#include "reports/report_service.h"
#include "reports/statistics_rules.h"
#include "reports/ui/statistics_screen.h"

namespace bk::reports::ui {

// Does nothing until there are figures and the export buttons are visible. The period and the
// figures are taken before the export starts, so later changes on the screen do not affect the
// file.
void StatisticsScreen::exportCsv() {
    if (!shown_ || !exports_->isVisible()) return;
    const ReportPeriod period = scope_.get<ReportPeriodProviders>().reportPeriod.value();
    ReportService* service = &scope_.get<ReportProviders>().reportService();
    QPointer<StatisticsScreen> self(this);
    // The lambda captures nothing on purpose: its closure dies when this method returns, while the
    // coroutine may still be suspended. Parameters are copied into the coroutine's frame, and the
    // shared pointer among them keeps the analytics alive until the export ends.
    auto run = [](QPointer<StatisticsScreen> self, ReportService* service, ReportPeriod period,
                  std::shared_ptr<const ReportAnalytics> analytics) -> QCoro::Task<void> {
        auto exporting = service->exportProfitabilityCsv(period, *analytics);
        const std::optional<QString> path = co_await exporting;
        // The screen may have been destroyed or hidden during the wait, so the `QPointer` is
        // tested before it is used. Without a path there is nothing to announce.
        if (!path || !self || !self->isVisible()) co_return;
        app::ui::showSnackBar(self, QStringLiteral("Reporte guardado exitosamente en: ") + *path,
                              app::ui::SnackKind::success, 4000);
    };
    run(self, service, period, shown_);
}

void StatisticsScreen::exportPdf() {
    if (!shown_ || !exports_->isVisible()) return;
    // The figures and period of the moment the dialog opens go in the PDF.
    const ReportPeriod period = scope_.get<ReportPeriodProviders>().reportPeriod.value();
    ReportService* service = &scope_.get<ReportProviders>().reportService();
    QPointer<StatisticsScreen> self(this);
    auto run = [](QPointer<StatisticsScreen> self, ReportService* service, ReportPeriod period,
                  std::shared_ptr<const ReportAnalytics> analytics) -> QCoro::Task<void> {
        auto choosing = chooseReportKind(self);
        const std::optional<QString> kind = co_await choosing;
        // Ends here when the dialog gave no kind, or when the screen went away while it was open;
        // `self->window()` below needs the screen.
        if (!kind || !self) co_return;
        QString failure;
        try {
            auto exporting = service->exportReportPdf(period, *kind, *analytics, self->window());
            co_await exporting;
        } catch (const std::exception& e) {
            // Only the text is kept, and the message is shown after the handler, once `self` has
            // been tested again following the second wait. A successful export shows no message
            // here.
            failure = bk::errorText(e);
        }
        if (!failure.isEmpty() && self) app::ui::showSnackBar(self, failure, app::ui::SnackKind::error);
    };
    run(self, service, period, shown_);
}

// ------------------------------------------------------------------ dialog

QCoro::Task<std::optional<QString>> chooseReportKind(QWidget* parent) {
    // Resolves to the chosen kind, or to an empty optional when the dialog closes without "Generar
    // PDF".
    app::ui::DialogParts parts = app::ui::makeDialog(parent, QStringLiteral("reportKindDialog"),
                                                     QStringLiteral("Imprimir Informe"), 420,
                                                     QStringLiteral("picture_as_pdf"));
    auto* prompt = new QLabel(QStringLiteral("Selecciona el tipo de informe que necesitas:"));
    prompt->setWordWrap(true);
    parts.body->addWidget(prompt);
    auto* kinds = new QComboBox;
    kinds->setObjectName(QStringLiteral("reportKindCombo"));
    kinds->addItems(reportKinds());
    kinds->setCurrentIndex(0);
    kinds->setMinimumHeight(40);
    parts.body->addWidget(kinds);
    // Shared by the click handler and this coroutine, so the choice does not depend on the combo
    // box still existing after the dialog closes.
    auto chosen = std::make_shared<std::optional<QString>>();
    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("reportKindCancel"));
    QPushButton* generate = app::ui::primaryButton(parts, QStringLiteral("Generar PDF"), QStringLiteral("reportKindGenerate"),
                                                   QStringLiteral("download"), app::ui::appliedTheme().scheme.error);
    QDialog* dialog = parts.dialog;
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(generate, &QPushButton::clicked, dialog, [dialog, kinds, chosen] {
        *chosen = kinds->currentText();
        // Accepting comes after the choice is stored, because it is what ends the wait below.
        dialog->accept();
    });
    // `open` returns at once, unlike `exec`, and the coroutine then suspends until the dialog
    // finishes while the event loop keeps running.
    dialog->open();
    auto waiting = app::ui::awaitDialog(dialog);
    co_await waiting;
    std::optional<QString> result = *chosen;
    co_return result;
}

}  // namespace bk::reports::ui
