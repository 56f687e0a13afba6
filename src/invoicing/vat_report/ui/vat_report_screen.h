#pragma once

// "Control Impositivo e IVA": the output VAT of the shared report period as
// the report analytics give it, less what its credit notes deduct, split
// between vouchers with CAE and internal receipts and by VAT rate, with the
// vouchers issued; and the IVA sales book CSV and the fiscal report PDF.

#include <QWidget>

#include "reports/report_analytics.h"

class QPushButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::reports::ui {
class ReportPeriodBar;
}

namespace bk::invoicing::ui {

// The shared money text: "$1500.00", a negative as "-$5.00".
QString vatMoney(double amount);
// A deduction: "-$" and the amount, a zero one as "$0.00".
QString vatDeduction(double amount);
// A rate's share of the net VAT, "80.0%"; "0.0%" when the net VAT is not above 0.
QString vatShareText(double rateNetVat, double netVat);
// Width of each summary card for the width of their row: four a row above 700, else two.
int vatSummaryCardWidth(int rowWidth);
// Whether the period has anything to show beyond the header.
bool vatReportHasFigures(const reports::ReportAnalytics& analytics);

// The four summary cards, 12 apart, wrapping by the rule above.
class VatSummaryRow : public QWidget {
    Q_OBJECT
public:
    explicit VatSummaryRow(QWidget* parent = nullptr);
    void addCard(QWidget* card);
    const std::vector<QWidget*>& cards() const { return cards_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool apply) const;
    std::vector<QWidget*> cards_;
};

class VatReportScreen : public QWidget {
    Q_OBJECT
public:
    explicit VatReportScreen(state::AppScope& scope, QWidget* parent = nullptr);

    reports::ui::ReportPeriodBar* periodBar() const { return periodBar_; }
    // The blocks below the period bar, built again on every change.
    QWidget* content() const { return content_; }
    QPushButton* csvButton() const;
    QPushButton* pdfButton() const;

    // Shows the analytics as they stand (loading, error or figures).
    void refresh();
    // The two exports, as their buttons run them.
    void exportCsv();
    void exportPdf();
    bool mayExport();

private:
    void buildFigures(QVBoxLayout* column, const reports::ReportAnalytics& a);
    QWidget* headerCard();
    QWidget* originCard(const reports::ReportAnalytics& a);
    QWidget* vouchersCard(const reports::ReportAnalytics& a);
    QWidget* ratesCard(const reports::ReportAnalytics& a);

    state::AppScope& scope_;
    reports::ui::ReportPeriodBar* periodBar_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    bool refreshing_ = false;
};

// Puts the screen in the follow-ups module as its tab 6, "Control Impositivo e IVA".
void installVatReportTab();

}  // namespace bk::invoicing::ui
