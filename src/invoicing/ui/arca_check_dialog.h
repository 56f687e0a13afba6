#pragma once

// "Verificar facturación": runs the readiness checks for a profile as soon
// as it opens, shows the verdict and one row per check, and offers to run
// them again, open the agency's portal and copy the diagnosis.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/ui/dialog_frame.h"
#include "data/business_profile.h"
#include "invoicing/arca_diagnostics.h"

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace bk::invoicing::ui {

inline const QString kDiagnosisCopiedText = QStringLiteral("Diagnóstico copiado al portapapeles.");

class ArcaCheckDialog : public QDialog {
    Q_OBJECT
public:
    // With `stored`, the profile invoicing reads, the report opens with what
    // of the checked values is not stored yet.
    ArcaCheckDialog(QWidget* parent, data::BusinessProfile profile,
                    std::optional<data::BusinessProfile> stored = std::nullopt);

    // Opens a dialog that deletes itself when closed and starts the first run.
    static ArcaCheckDialog* open(QWidget* parent, data::BusinessProfile profile,
                                 std::optional<data::BusinessProfile> stored = std::nullopt);

    bool isLoading() const { return loading_; }
    const std::optional<ArcaCheckReport>& report() const { return report_; }
    const std::optional<QString>& errorText() const { return error_; }

    QCoro::Task<void> runChecks();
    // Tests and the gallery put their own run of the checks; empty puts back the real one.
    using Runner = std::function<QCoro::Task<ArcaCheckReport>(data::BusinessProfile)>;
    static void setRunner(Runner runner);
    void copyDiagnosis();
    // "Quitar" on one authorised voucher without a sale (asks first).
    QCoro::Task<void> removeVoucher(int index);

protected:
    void done(int result) override;

private:
    static QCoro::Task<void> run(QPointer<ArcaCheckDialog> self);
    static QCoro::Task<void> remove(QPointer<ArcaCheckDialog> self, int index);
    static bool alive(const QPointer<ArcaCheckDialog>& self) { return self && !self->closed_; }
    void redraw();
    QWidget* itemRow(const ArcaCheckItem& item, QWidget* parent);

    data::BusinessProfile profile_;
    std::optional<data::BusinessProfile> stored_;
    std::unique_ptr<ArcaDiagnostics> diagnostics_;
    std::optional<ArcaCheckReport> report_;
    bool loading_ = false;
    std::optional<QString> error_;
    bool closed_ = false;

    app::ui::DialogParts parts_;
    QVBoxLayout* body_ = nullptr;  // the scrolling column
    QWidget* shown_ = nullptr;     // what the column shows now
    QPushButton* retry_ = nullptr;
    QToolButton* copy_ = nullptr;
};

}  // namespace bk::invoicing::ui
