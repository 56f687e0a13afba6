#pragma once

// The period bar of the report screens: the segments "Hoy", "Semana", "Mes"
// and "Año" and the "Personalizado" button, over the shared report period.
// It scrolls sideways when the screen is too narrow for it.

#include <QScrollArea>
#include <functional>

#include "reports/report_period.h"

class QPushButton;

namespace bk::state {
class AppScope;
}

namespace bk::reports::ui {

// "Personalizado", or "Personalizado (01/03 - 31/03)" while the period is custom.
QString customPeriodLabel(const ReportPeriod& period, const Clock& clock);

class ReportPeriodBar : public QScrollArea {
    Q_OBJECT
public:
    explicit ReportPeriodBar(state::AppScope& scope, QWidget* parent = nullptr);

    QPushButton* segment(AnalyticsPeriod period) const;
    QPushButton* customButton() const { return custom_; }
    // How the custom button names the period; `customPeriodLabel` unless set.
    void setCustomLabel(std::function<QString(const ReportPeriod&, const Clock&)> label);

private:
    void choose(AnalyticsPeriod period);
    void refresh();
    void styleForTheme();

    state::AppScope& scope_;
    std::vector<std::pair<AnalyticsPeriod, QPushButton*>> segments_;
    QPushButton* custom_ = nullptr;
    std::function<QString(const ReportPeriod&, const Clock&)> customLabel_ = customPeriodLabel;
};

}  // namespace bk::reports::ui
