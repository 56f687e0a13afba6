/*
 * Builds the financial follow-ups module: the hosting screen, the frame its tabs share, the small
 * widget builders, the agenda tab and the registration of it all. A tab watches providers, and a
 * change in one queues a rebuild on the next event loop turn, which calls the tab's build() and
 * swaps the new content for the old. The screen holds the filters and the wide or narrow state;
 * tabs find it by walking up their parents and fall back to their own filters and window when
 * there is none. Registration stores factories, so screens and tabs are constructed when those are
 * called.
 */
#include "clients/ui/tracking_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/permissions.h"
#include "app/ui/screen_guides.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"
#include "data/finance_repository.h"
#include "clients/ui/tracking_parts.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"

namespace bk::clients::ui {

using namespace parts;

// Both limits must hold: 900 by 550 is wide, while 1200 by 549 is narrow.
bool isTrackingWideLayout(QSize window) { return window.width() >= 900 && window.height() >= 550; }

// An empty result means the text is accepted, here and in validatePositiveAmount. Spaces alone
// count as blank.
QString validateRequired(const QString& text) {
    return text.trimmed().isEmpty() ? QStringLiteral("Requerido") : QString();
}

// Text that typedAmount cannot read and a readable 0 or negative amount get the same message.
QString validatePositiveAmount(const QString& text) {
    const auto v = typedAmount(text);
    return v && *v > 0 ? QString() : QStringLiteral("Ingrese un importe válido");
}

// ------------------------------------------------------------------ screen

TrackingScreen::TrackingScreen(state::AppScope& scope, QWidget* parent)
    : app::ui::TrackingTabHost(scope, parent), scope_(scope) {
    refresh_ = app::ui::titleBarIconButton(QStringLiteral("refresh"), QStringLiteral("Actualizar Datos"),
                                           QStringLiteral("trackingRefresh"), this);
    titleBar_.actions->addWidget(refresh_);
    titleBar_.actions->addWidget(new app::ui::ScreenGuideButton(kTrackingGuideId, trackingGuideAnchors(), this));
    titleBar_.actions->addSpacing(8);
    connect(refresh_, &QToolButton::clicked, this, &TrackingScreen::refreshTrackingData);
    QFont tabFont = tabs()->tabBar()->font();
    tabFont.setBold(true);
    tabFont.setPixelSize(13);
    tabs()->tabBar()->setFont(tabFont);
    // A starting value, taken before the screen is laid out in its window. resizeEvent compares
    // against it and announces the first real difference.
    wide_ = isTrackingWideLayout(size());

    // The guide's anchors; the guide itself is started by the guide module.
    QPointer<TrackingScreen> self(this);
    // The registry is a singleton and keeps these callbacks beyond the constructor, so they hold a
    // QPointer and return null once the screen is gone. Earlier targets under this guide id are
    // cleared before the new ones go in.
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.clearScreen(kTrackingGuideId);
    guides.registerTarget(kTrackingGuideId,
                          {kGuideTrackingTabs, {},
                           QStringLiteral("Navegá entre cuentas corrientes, cheques, tarjetas, comprobantes, IVA, "
                                          "gastos y agenda de pagos."),
                           [self]() -> QWidget* { return self ? self->tabs()->tabBar() : nullptr; }});
    guides.registerTarget(kTrackingGuideId,
                          {kGuideNewCheque, {},
                           QStringLiteral("Registrá un cheque nuevo (propio o de terceros) con banco, número, importe "
                                          "y fecha de cobro. Aparece en la cartera."),
                           [self]() -> QWidget* {
                               // The tab and its button are looked up at the time of the call,
                               // since the tab may not exist yet or may have no button. A button
                               // that is not visible, as when another tab is in front, also gives
                               // null.
                               if (!self) return nullptr;
                               auto* tab = self->findChild<ChequesTab*>();
                               QWidget* button = tab ? tab->newChequeButton() : nullptr;
                               return button && button->isVisible() ? button : nullptr;
                           }});
    // Comes after both targets are registered, so the guide can resolve its anchors.
    app::ui::GuideService::instance().scheduleScreenGuide(this, kTrackingGuideId, trackingGuideAnchors());
}

void TrackingScreen::refreshTrackingData() { scope_.get<data::FinanceProviders>().refreshTrackingData(); }

void TrackingScreen::resizeEvent(QResizeEvent* event) {
    TrackingTabHost::resizeEvent(event);
    // The width that counts is the whole window's, not the space left to this screen inside it.
    // When the screen is itself the window, the event already carries the new size.
    const bool wide = isTrackingWideLayout(window() == this ? event->size() : window()->size());
    // The signal goes out on crossing a limit, not on every resize: from 1000x600 to 1100x700
    // nothing is sent, and on to 850x700 sends false.
    if (wide == wide_) return;
    // Stored before the signal, so a listener that asks wideLayout() gets the new value.
    wide_ = wide;
    emit layoutChanged(wide_);
}

// The search starts at the widget itself, so a screen passed in returns itself; null gives null.
TrackingScreen* trackingScreenOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* screen = qobject_cast<TrackingScreen*>(w)) return screen;
    return nullptr;
}

// ------------------------------------------------------------------ tab frame

TrackingTab::TrackingTab(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    // The screen is sought once, from the parent given at construction. A tab moved under a screen
    // later would not receive layoutChanged.
    if (TrackingScreen* screen = trackingScreenOf(parent))
        connect(screen, &TrackingScreen::layoutChanged, this, &TrackingTab::scheduleRebuild);
    watch(&scope_.get<app::PermissionProviders>().permissionSet);
    lastWide_ = wide();
    // build() is pure virtual and the derived part does not exist yet, so the first build has to
    // wait until the constructors have finished and the event loop runs.
    QTimer::singleShot(0, this, &TrackingTab::rebuildNow);
}

// Under a screen its stored state decides, so its tabs agree on the layout; a tab on its own
// measures its window.
bool TrackingTab::wide() const {
    if (TrackingScreen* screen = trackingScreenOf(parentWidget())) return screen->wideLayout();
    return isTrackingWideLayout(window()->size());
}

// Returns a reference to the screen's shared filters where there is one, so a change made in a tab
// outlives its rebuilds and is seen by the other tabs.
TrackingFilters& TrackingTab::filters() {
    if (TrackingScreen* screen = trackingScreenOf(parentWidget())) return screen->filters();
    return ownFilters_;
}

// Nothing is cached here: the permission is looked up at each call, so a right withdrawn while a
// dialog is open is noticed by a later check.
bool TrackingTab::mayManage() const { return app::hasPermission(scope_, QStringLiteral("tracking.manage")); }

// Every code must be granted; the first one missing ends the check. An empty list counts as
// allowed.
bool TrackingTab::allowed(const QStringList& codes) {
    for (const QString& code : codes)
        if (!app::hasPermission(scope_, code)) return false;
    return true;
}

// The cast is unchecked: the object passed must really be a state::Provider. The header takes a
// plain QObject.
void TrackingTab::watch(QObject* provider) {
    connect(static_cast<state::Provider*>(provider), &state::Provider::changed, this, &TrackingTab::scheduleRebuild);
}

// Several changes in one turn collapse into one rebuild, because pending_ stays set until
// rebuildNow runs. The timer is bound to this tab and does not fire after its destruction.
void TrackingTab::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, &TrackingTab::rebuildNow);
}

void TrackingTab::refreshAll() {
    if (TrackingScreen* screen = trackingScreenOf(parentWidget())) {
        screen->refreshTrackingData();
        return;
    }
    scope_.get<data::FinanceProviders>().refreshTrackingData();
}

void TrackingTab::rebuildNow() {
    // Cleared before building, so a change that arrives during build() queues another rebuild
    // instead of being dropped.
    pending_ = false;
    lastWide_ = wide();
    auto* next = new QWidget(this);
    auto* column = new QVBoxLayout(next);
    const int margin = lastWide_ ? 16 : 10;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(8);
    // The new content is filled while the old is still in place, and the swap follows once it is
    // complete.
    build(column);
    if (content_) {
        outer_->removeWidget(content_);
        content_->hide();
        // Deletion is deferred because the rebuild may have been started by a signal from a widget
        // inside the old content. Hiding it first keeps both from showing together until then.
        content_->deleteLater();
    }
    content_ = next;
    outer_->addWidget(content_);
    content_->show();
    // The new content was created after the floating button and would lie over it, so the button
    // is placed and raised again.
    placeFab();
}

void TrackingTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Under a screen, layoutChanged already triggers this rebuild. A lone tab has no such signal
    // and compares with the layout it was last built for.
    if (!trackingScreenOf(parentWidget()) && wide() != lastWide_) scheduleRebuild();
    placeFab();
}

// The button is in no layout, so it is positioned by hand 16 px from the lower right corner: in an
// 800x600 tab, a 120x40 button goes to (664, 544).
void TrackingTab::placeFab() {
    if (!fab_) return;
    fab_->adjustSize();
    fab_->move(width() - fab_->width() - 16, height() - fab_->height() - 16);
    fab_->raise();
}

// ------------------------------------------------------------------ parts

namespace parts {

// With a null parent the caller must put the frame into a layout or it has no owner. `column` may
// be null when the inner layout is not wanted.
QFrame* card(QWidget* parent, QVBoxLayout** column, const QString& objectName) {
    auto* frame = new QFrame(parent);
    frame->setProperty(app::ui::kRoleProperty, QStringLiteral("card"));
    if (!objectName.isEmpty()) frame->setObjectName(objectName);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(4);
    if (column) *column = col;
    return frame;
}

QLabel* text(const QString& value, const QColor& color, int pixelSize, bool bold, const QString& objectName) {
    auto* label = app::ui::plainLabel(value);
    // Plain text, so names or notes that contain markup appear literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QString css;
    // Unset arguments add no rule and leave the inherited look: kRed with size 14 and no bold
    // gives "color:#c62828;font-size:14px;".
    if (color.isValid()) css += QStringLiteral("color:%1;").arg(color.name());
    if (pixelSize > 0) css += QStringLiteral("font-size:%1px;").arg(pixelSize);
    if (bold) css += QStringLiteral("font-weight:bold;");
    // A label has no children to cascade into.
    if (!css.isEmpty()) label->setStyleSheet(css);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

QLabel* badge(const QString& value, const QColor& color, const QString& objectName) {
    auto* label = app::ui::plainLabel(value);
    label->setTextFormat(Qt::PlainText);
    QColor tint = color;
    tint.setAlpha(30);
    label->setStyleSheet(QStringLiteral("color:%1;background:rgba(%2,%3,%4,30);border-radius:6px;"
                                                    "padding:2px 8px;font-size:11px;font-weight:bold;")
                                         .arg(color.name())
                                         .arg(color.red())
                                         .arg(color.green())
                                         .arg(color.blue()));
    // Maximum keeps the badge from growing wider than its text when its layout has room to spare.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

namespace {
// Radius and font follow the size in whole numbers: 40 gives radius 20 and a 16 px font, 44 gives
// radius 22 and 17 px. Half the size as radius is what makes the square label round.
QLabel* circle(const QColor& color, int size) {
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background:rgba(%1,%2,%3,34);border-radius:%4px;color:%5;"
                                                    "font-weight:bold;font-size:%6px;")
                                         .arg(color.red())
                                         .arg(color.green())
                                         .arg(color.blue())
                                         .arg(size / 2)
                                         .arg(color.name())
                                         .arg(size * 2 / 5));
    return label;
}
}  // namespace

QLabel* circleIcon(const QString& iconName, const QColor& color, int size) {
    QLabel* label = circle(color, size);
    // The icon takes half the diameter, 20 px in the default circle of 40.
    label->setPixmap(app::ui::materialPixmap(iconName, color, size / 2));
    return label;
}

QLabel* circleLetter(const QString& letter, const QColor& color, int size) {
    QLabel* label = circle(color, size);
    label->setText(letter);
    return label;
}

// The colours are chosen once from `selected`. A click toggles the checked state but not this
// style, so the caller has to create the chip anew to show a new choice.
QPushButton* chip(const QString& label, bool selected, const QString& objectName) {
    auto* button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setCursor(Qt::PointingHandCursor);
    const QColor primary = app::ui::appliedTheme().scheme.primary;
    app::ui::setOwnStyleSheet(
        button, selected ? QStringLiteral("background:rgba(%1,%2,%3,40);color:%4;border:1px solid %4;border-radius:8px;"
                                          "padding:4px 12px;font-weight:bold;")
                               .arg(primary.red())
                               .arg(primary.green())
                               .arg(primary.blue())
                               .arg(primary.name())
                         : QStringLiteral("background:transparent;color:palette(text);border:1px solid #BDBDBD;"
                                          "border-radius:8px;padding:4px 12px;"));
    return button;
}

QPushButton* filledButton(const QString& label, const QColor& color, const QString& objectName, const QString& icon) {
    auto* button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    app::ui::paintButton(button, color);
    if (!icon.isEmpty()) button->setIcon(app::ui::materialIcon(icon, Qt::white, 18));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// Unlike filledButton, the icon takes the text's colour, as the background is transparent.
QPushButton* outlinedButton(const QString& label, const QColor& color, const QString& objectName,
                            const QString& icon) {
    auto* button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    app::ui::setOwnStyleSheet(button, QStringLiteral("background:transparent;color:%1;border:1px solid %1;"
                                                     "border-radius:18px;padding:6px 14px;font-weight:bold;")
                                          .arg(color.name()));
    if (!icon.isEmpty()) button->setIcon(app::ui::materialIcon(icon, color, 18));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// `prefix` names three widgets: "x" gives "xHeader", "xTotal" and "xCount", so bands with
// different prefixes can be found separately.
QFrame* headerBand(const QString& icon, const QString& caption, const QString& amount, const QString& count,
                   const QColor& color, const QString& prefix) {
    auto* band = new QFrame;
    band->setObjectName(prefix + QStringLiteral("Header"));
    app::ui::setOwnStyleSheet(band, QStringLiteral("SELF{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,"
                                                   "stop:1 %2);border-radius:12px;}")
                                        .arg(color.name(), color.darker(130).name()));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(16, 14, 16, 14);
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(app::ui::materialPixmap(icon, Qt::white, 32));
    row->addWidget(iconLabel);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(text(caption, QColor(255, 255, 255, 220), 11, true));
    col->addWidget(text(amount, Qt::white, 24, true, prefix + QStringLiteral("Total")));
    row->addLayout(col, 1);
    QLabel* countLabel = text(count, Qt::white, 13, true, prefix + QStringLiteral("Count"));
    // text() turns wrapping on; the count must stay on one line beside the stretching column.
    countLabel->setWordWrap(false);
    row->addWidget(countLabel, 0, Qt::AlignRight | Qt::AlignVCenter);
    return band;
}

QLabel* emptyText(const QString& value, const QString& objectName) {
    QLabel* label = text(value, kGrey, 15, false, objectName);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The local conversion can move the date: at UTC-3, 01:00 UTC on 2 March is shown as 1 March.
QString day(Instant at) { return at.toLocal().toString(QStringLiteral("dd/MM/yyyy")); }
QString dayTime(Instant at) { return at.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

QLabel* errorText(const QString& error) {
    QLabel* label = text(QStringLiteral("Error: ") + error, kRed, 14, false, QStringLiteral("trackingError"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace parts

// ------------------------------------------------------------------ agenda

AgendaTab::AgendaTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("agendaTab"));
    // A reload of the agenda rebuilds the tab; the base constructor already watches the
    // permissions.
    watch(&scope_.get<data::FinanceProviders>().agenda);
}

// Reads the provider's current value at each rebuild and keeps the order of its entries; no
// sorting happens here.
void AgendaTab::build(QVBoxLayout* column) {
    const data::AgendaSummary& summary = scope_.get<data::FinanceProviders>().agenda.value();
    column->addWidget(
        text(QStringLiteral("Cronograma Operativo de Vencimientos y Compromisos"), {}, 16, true, {}));
    if (summary.entries.empty()) {
        column->addWidget(emptyText(QStringLiteral("No hay compromisos futuros proyectados en el calendario"),
                                    QStringLiteral("agendaEmpty")),
                          1);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* list = new QVBoxLayout(inner);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    for (const data::AgendaEntry& entry : summary.entries) {
        auto* frame = card(nullptr, nullptr, QStringLiteral("agendaEntry"));
        // A widget holds one layout, and Qt refuses a second. The column made by card() must go
        // before the row can be installed, which is also why the margins are set again.
        delete frame->layout();
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(12, 10, 12, 10);
        const QColor tone = entry.isIncome ? kGreen : kRed;
        row->addWidget(circleIcon(entry.isIncome ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward"),
                                  tone, 40));
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(text(entry.title, {}, 14, true, QStringLiteral("agendaTitle")));
        col->addWidget(text(entry.group + QStringLiteral(" | ") + day(entry.date) + QLatin1Char('\n') + entry.subtitle,
                            kGrey, 12, false, QStringLiteral("agendaDetail")));
        row->addLayout(col, 1);
        // The sign comes from isIncome alone, so the amount is expected without one.
        QLabel* amount = text((entry.isIncome ? QStringLiteral("+") : QStringLiteral("-")) + formatMoney(entry.amount),
                              tone.darker(115), 16, true, QStringLiteral("agendaAmount"));
        amount->setWordWrap(false);
        row->addWidget(amount);
        list->addWidget(frame);
    }
    // Takes up the spare height, so that a few entries stay at the top instead of spreading out.
    list->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
}

// ------------------------------------------------------------------ install

namespace {

// Tab must have a constructor taking (AppScope&, QWidget*). The lambda captures nothing and
// creates a new tab at each call, owned by the parent it is given.
template <class Tab>
app::ui::TrackingTabEntry tabEntry(int position, const QString& label, const QString& icon) {
    app::ui::TrackingTabEntry entry;
    entry.position = position;
    entry.label = label;
    entry.iconName = icon;
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new Tab(scope, parent); };
    return entry;
}

}  // namespace

// Positions 5 and 6 are not filled here, which leaves room between the coupons and the expenses
// for tabs added elsewhere.
void installTrackingScreen() {
    auto& tabs = app::ui::TrackingTabRegistry::instance();
    tabs.add(tabEntry<ClientReceivablesTab>(1, QStringLiteral("Ctas. Ctes. Clientes"), QStringLiteral("people_outline")));
    tabs.add(tabEntry<SupplierPayablesTab>(2, QStringLiteral("Ctas. a Pagar"), QStringLiteral("local_shipping")));
    tabs.add(tabEntry<ChequesTab>(3, QStringLiteral("Cheques"), QStringLiteral("account_balance")));
    tabs.add(tabEntry<CardCouponsTab>(4, QStringLiteral("Tarjetas & Cupones"), QStringLiteral("credit_card")));
    tabs.add(tabEntry<ExpensesTab>(7, QStringLiteral("Gastos Operativos"), QStringLiteral("receipt")));
    tabs.add(tabEntry<AgendaTab>(8, QStringLiteral("Agenda de Pagos / Cobros"), QStringLiteral("calendar_month")));

    app::ui::ModuleEntry entry;
    entry.index = 9;
    entry.key = QStringLiteral("tracking");
    entry.title = QStringLiteral("Seguimientos");
    entry.iconName = QStringLiteral("assignment");
    entry.viewPermission = QStringLiteral("tracking.view");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new TrackingScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

}  // namespace bk::clients::ui
