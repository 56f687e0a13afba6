#include "gallery.h"

#include <QCalendarWidget>

#include "reports/ui/date_range_dialog.h"

namespace gallery {

// The date-range dialog of the report screens: a range chosen inside one
// month, a range just started, and the dark theme, over a 1366 x 768 window.
void reportShots(Gallery& g) {
    using reports::ui::DateRangeDialog;
    g.root->resize(1366, 768);
    const QDate today(2026, 12, 14);
    auto shot = [&](const QString& name, QDate start, QDate end, std::optional<QDate> click) {
        DateRangeDialog dialog(QDate(2020, 1, 1), today.addDays(365), start, end, g.root);
        if (click) dialog.chooseDay(*click);
        dialog.show();
        g.settle();
        g.save(&dialog, name);
    };
    g.setTheme(QStringLiteral("Claro"));
    shot(QStringLiteral("reports_date_range"), QDate(2026, 12, 1), today, std::nullopt);
    shot(QStringLiteral("reports_date_range_started"), QDate(2026, 12, 1), today, QDate(2026, 12, 3));
    g.setTheme(QStringLiteral("Oscuro"));
    shot(QStringLiteral("reports_date_range_dark"), QDate(2026, 12, 3), QDate(2026, 12, 9), std::nullopt);
    g.setTheme(QStringLiteral("Claro"));
    g.root->resize(kWindowSize);
}

}  // namespace gallery
