#pragma once

// "Estadísticas": the performance of the shared report period as summary
// cards, the financial chart, margins, payments, categories, habits and the
// rankings, beside the cash-flow projection of the follow-ups agenda; with
// the profitability CSV and the report PDFs.

#include <QFrame>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/finance_repository.h"
#include "reports/report_analytics.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::reports::ui {

class CashflowProjectionChart;
class FinancialEvolutionChart;
class RankingsPanel;
class ReportPeriodBar;

inline const QString kStatisticsGuideId = QStringLiteral("estadisticas");
inline const QString kGuidePeriodSelector = QStringLiteral("periodSelector");
inline const QString kGuideCsvExport = QStringLiteral("csvExport");

// Cards 12 apart, as many a row as `perRow` gives for the grid's width, each
// `cardWidth` wide.
class CardGrid : public QWidget {
    Q_OBJECT
public:
    CardGrid(int (*perRow)(int), int (*cardWidth)(int), QWidget* parent = nullptr);
    void setCards(std::vector<QWidget*> cards);
    const std::vector<QWidget*>& cards() const { return cards_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool apply) const;
    int (*perRow_)(int);
    int (*cardWidth_)(int);
    std::vector<QWidget*> cards_;
};

// The seven weekday bars of the habits card, each in a 22 x 36 track.
class WeeklyBars : public QWidget {
    Q_OBJECT
public:
    explicit WeeklyBars(const ReportAnalytics& analytics, QWidget* parent = nullptr);
    void setAnalytics(const ReportAnalytics& analytics);
    const std::vector<double>& heights() const { return heights_; }
    const std::vector<bool>& highlighted() const { return highlighted_; }
    QSize sizeHint() const override { return {7 * 30, 36 + 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> heights_;
    std::vector<bool> highlighted_;
};

class StatisticsScreen : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsScreen(state::AppScope& scope, QWidget* parent = nullptr);
    ~StatisticsScreen() override;

    // Shows the analytics' state: loading, error or figures.
    void refresh();
    // Puts a computed value on screen, at once or a part per turn of the
    // event loop (as the provider's values go on).
    void applyAnalytics(const ReportAnalytics& analytics, bool inSlices = false);
    // Whether a value is still being put on screen.
    bool presenting() const { return presentingDone_ != presenting_; }
    void refreshProjection();

    bool wide() const { return wide_; }
    QTabWidget* tabs() const { return tabs_; }
    ReportPeriodBar* periodBar() const { return periodBar_; }
    QWidget* exportControls() const { return exports_; }
    QPushButton* csvButton() const { return csv_; }
    QPushButton* pdfButton() const { return pdf_; }
    QToolButton* recalculateButton() const { return recalculate_; }
    QWidget* historyContent() const { return content_; }
    QWidget* loadingIndicator() const { return loading_; }
    QLabel* errorLabel() const { return error_; }
    CardGrid* summaryCards() const { return summary_; }
    // Built on the projection tab's first visit.
    CardGrid* projectionCards() const { return projection_; }
    FinancialEvolutionChart* chart() const { return chart_; }
    CashflowProjectionChart* projectionChart() const { return projectionChart_; }
    // Built when it first comes into view, or here.
    RankingsPanel* rankings();
    QWidget* indicatorsColumn() const { return side_; }

    void exportCsv();
    void exportPdf();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHistoryTab();
    void buildProjectionTab();
    void fillProjectionTab();
    void applyLayout();
    // The rankings once their place scrolls into view: below the first
    // screenful, most visits never reach them.
    void rankingsIfSeen();
    void styleForTheme();
    // Shows `analytics` as they are; a theme change shows the same ones again.
    void present(std::shared_ptr<const ReportAnalytics> analytics, bool inSlices = false);

    // The cards, built with the first figures and then updated in place.
    struct Cards;
    std::unique_ptr<Cards> cards_;

    state::AppScope& scope_;
    bool wide_ = true;
    bool refreshing_ = false;
    std::shared_ptr<const ReportAnalytics> shown_;
    quint64 presenting_ = 0;
    quint64 presentingDone_ = 0;
    QTabWidget* tabs_ = nullptr;
    QWidget* exports_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QToolButton* recalculate_ = nullptr;
    ReportPeriodBar* periodBar_ = nullptr;
    QStackedWidget* states_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* content_ = nullptr;
    QFrame* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    CardGrid* summary_ = nullptr;
    QBoxLayout* chartRow_ = nullptr;
    FinancialEvolutionChart* chart_ = nullptr;
    QWidget* side_ = nullptr;
    QVBoxLayout* sideColumn_ = nullptr;
    QBoxLayout* lowerRow_ = nullptr;
    QScrollArea* historyScroll_ = nullptr;
    QWidget* rankingsPlace_ = nullptr;
    RankingsPanel* rankings_ = nullptr;
    QWidget* projectionTab_ = nullptr;
    CardGrid* projection_ = nullptr;
    CashflowProjectionChart* projectionChart_ = nullptr;
};

// The report-kind dialog: the chosen kind's text, or none when cancelled.
QCoro::Task<std::optional<QString>> chooseReportKind(QWidget* parent);

// Puts "Estadísticas" in the shell's menu as module 10.
void installStatisticsModule();

}  // namespace bk::reports::ui
