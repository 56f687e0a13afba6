/*
 * Builds the screen on which a delivery sheet is put together: choose a driver, narrow down the
 * pending sales, tick some and save them as one route. loadRouteCandidates() reads the sales on a
 * worker into candidates_, and refilter() turns them into visible_, a list of positions in
 * candidates_.sales that the model shows. Ticks are kept by sale id and not by position, so they
 * outlive a change of filter. After a change of ticks both selectionChanged() and refreshCounts()
 * are needed, or cards and totals fall behind. Drivers arrive separately, through their provider's
 * signal.
 */
#include "logistics/ui/new_route_sheet.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "clients/clients_repository.h"
#include "documents/sale_document_data.h"
#include "logistics/delivery_service.h"
#include "logistics/logistics_provider_service.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/state/worker.h"

namespace bk::logistics::ui {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;

namespace {

// Fills up to two places with a zero, so 4 gives "04".
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// These four stay the same whatever theme is applied, unlike the scheme colours used beside them
// in paint().
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kFiscal(0x15, 0x65, 0xC0);
const QColor kNonFiscal(0x6A, 0x1B, 0x9A);
const QColor kCashOnDelivery(0xE6, 0x51, 0x00);

}  // namespace

// ------------------------------------------------------------------ model

void CandidateListModel::setState(const RouteCandidates* candidates, const RouteSelection* selection,
                                  std::vector<int> rows) {
    // Keeps the two pointers and copies nothing behind them, so both objects must outlive the
    // model's use of them. `rows` holds positions in the candidates' sales, in the order they are
    // shown.
    beginResetModel();
    candidates_ = candidates;
    selection_ = selection;
    rows_ = std::move(rows);
    endResetModel();
}

void CandidateListModel::selectionChanged() {
    // Announces changed data and not a reset, so the view repaints and keeps its scroll position.
    // An empty list has no last row to name, hence the test.
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

int CandidateListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CandidateListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    // CandidateCardDelegate::paint() does not go through these roles; it calls saleAt() and
    // isChosen() on the model. A change to what a card shows therefore belongs in
    // candidateCardTexts() and paint().
    if (role == Qt::DisplayRole) return candidateName(*candidates_, saleAt(index.row()));
    if (role == Qt::CheckStateRole) return isChosen(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
}

// Prepares the texts of a card apart from the painting. The client may be null, and then address,
// zone and phone come out empty; paint() leaves out an empty zone, phone or note.
CandidateCardTexts candidateCardTexts(const RouteCandidates& candidates, const data::Sale& sale) {
    CandidateCardTexts t;
    const data::Client* client = clientOf(candidates, sale);
    t.name = candidateName(candidates, sale);
    t.badge = sale.isFiscal ? QStringLiteral("Fiscal") : QStringLiteral("X");
    t.cashOnDelivery = sale.isCashOnDelivery;
    // Trimmed before the test, so an address of blanks counts as none and the card shows the
    // notice instead. hasAddress keeps the two cases apart for the painter, which draws the notice
    // in grey.
    const QString address = client && client->address ? client->address->trimmed() : QString();
    t.hasAddress = !address.isEmpty();
    t.location = t.hasAddress ? address : QStringLiteral("Sin dirección registrada");
    t.zone = client && client->zone ? client->zone->trimmed() : QString();
    t.phone = client && client->phone ? client->phone->trimmed() : QString();
    const QDateTime when = sale.date.toLocal();
    // Local time without the year, for example 05/03 14:30.
    t.when = twoDigits(when.date().day()) + QLatin1Char('/') + twoDigits(when.date().month()) + QLatin1Char(' ') +
             twoDigits(when.time().hour()) + QLatin1Char(':') + twoDigits(when.time().minute());
    if (sale.deliveryNote && !sale.deliveryNote->isEmpty()) t.note = QStringLiteral("Nota: ") + *sale.deliveryNote;
    t.total = money(sale.total);
    t.number = QStringLiteral("Venta ") + documents::heldNumberText(sale);
    return t;
}

// ------------------------------------------------------------------ card

QSize CandidateCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The view is set to uniform item sizes, so this must stay the same for each row. With the 4
    // px above and 6 px below that paint() takes off, 92 px remain for the card.
    return {option.rect.width(), 102};
}

namespace {

// A pill with white text; gives its width.
int drawBadge(QPainter* p, const QFont& font, int x, int centreY, const QString& text, const QColor& fill) {
    // The pill is 12 px wider and 4 px higher than its text, so a 40 px text gives a width of 52.
    // The gap to the next badge is not included; the caller adds it.
    const QFontMetrics m(font);
    const QRect r(x, centreY - (m.height() + 4) / 2, m.horizontalAdvance(text) + 12, m.height() + 4);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(r, 6, 6);
    p->setFont(font);
    p->setPen(Qt::white);
    p->drawText(r, Qt::AlignCenter, text);
    return r.width();
}

}  // namespace

void CandidateCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast is right just for a view set directly on a CandidateListModel. With a proxy model
    // in between, index.model() would be the proxy.
    const auto* model = static_cast<const CandidateListModel*>(index.model());
    const data::Sale& sale = model->saleAt(index.row());
    const bool chosen = model->isChosen(index.row());
    // The texts are made anew at each paint, so there is no cached copy to renew when the
    // candidates change.
    const CandidateCardTexts t = candidateCardTexts(model->candidates(), sale);
    const auto& theme = appliedTheme();
    const auto& s = theme.scheme;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(12, 4, -12, -6);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 10, 10);
    p->fillPath(path.translated(0, chosen ? 2 : 1), QColor(0, 0, 0, chosen ? 30 : 16));
    p->fillPath(path, (option.state & QStyle::State_MouseOver) ? theme.cardColor.darker(103) : theme.cardColor);
    p->setPen(chosen ? QPen(s.primary, 1.8) : QPen(s.outlineVariant, 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(path);

    // Check box.
    const QRect box(card.left() + 14, card.top() + 16, 20, 20);
    p->setPen(QPen(chosen ? s.primary : s.onSurfaceVariant, 2));
    p->setBrush(chosen ? s.primary : Qt::transparent);
    p->drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
    if (chosen) p->drawPixmap(box, app::ui::materialPixmap(QStringLiteral("check"), s.onPrimary, 20));

    QFont bold = option.font;
    bold.setPixelSize(15);
    bold.setBold(true);
    QFont normal = option.font;
    normal.setPixelSize(13);
    QFont small = option.font;
    small.setPixelSize(11);
    QFont totalFont = option.font;
    totalFont.setPixelSize(16);
    totalFont.setBold(true);
    const QFontMetrics bm(bold), nm(normal), sm(small), tm(totalFont);

    const int right = card.right() - 14;
    // Total and sale number share one column, as wide as the wider of the two plus 4 px. With 80
    // and 60 px it is 84 px wide, and the name column ends 12 px before it.
    const int trailW = std::max(tm.horizontalAdvance(t.total), sm.horizontalAdvance(t.number)) + 4;
    p->setFont(totalFont);
    p->setPen(s.onSurface);
    p->drawText(QRect(right - trailW, card.top() + 14, trailW, tm.height()), Qt::AlignRight | Qt::AlignVCenter,
                t.total);
    p->setFont(small);
    p->setPen(kGrey);
    p->drawText(QRect(right - trailW, card.top() + 16 + tm.height(), trailW, sm.height()),
                Qt::AlignRight | Qt::AlignVCenter, t.number);

    const int left = box.right() + 14;
    // What remains between the check box and the trailing column: with right at 386, a trailing
    // width of 84 and left at 60 it is 386 - 84 - 12 - 60 = 230. The lower limit keeps it positive
    // on a very narrow card.
    const int width = std::max(30, right - trailW - 12 - left);
    int y = card.top() + 12;
    // Name and badges.
    QFont badgeFont = small;
    badgeFont.setBold(true);
    // Room for the badges is set aside before the name is cut, so a long name gives way to them.
    // The 18 px are the 12 that drawBadge() adds to the text and the 6 px gap after it.
    int badgesW = sm.horizontalAdvance(t.badge) + 18;
    if (t.cashOnDelivery) badgesW += sm.horizontalAdvance(QStringLiteral("C. Reembolso")) + 18;
    const QString name = bm.elidedText(t.name, Qt::ElideRight, std::max(20, width - badgesW));
    p->setFont(bold);
    p->setPen(s.onSurface);
    p->drawText(QRect(left, y, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    // Measured on the shortened name, so the badges follow directly after what is drawn.
    int x = left + bm.horizontalAdvance(name) + 8;
    const int mid = y + bm.height() / 2;
    // The colour is chosen by the badge's text, so the word "Fiscal" has to be the same here and
    // in candidateCardTexts().
    x += drawBadge(p, badgeFont, x, mid, t.badge, t.badge == QStringLiteral("Fiscal") ? kFiscal : kNonFiscal) + 6;
    if (t.cashOnDelivery) drawBadge(p, badgeFont, x, mid, QStringLiteral("C. Reembolso"), kCashOnDelivery);
    y += bm.height() + 6;

    // Location and zone chip.
    const QRect pin(left, y + (nm.height() - 16) / 2, 16, 16);
    p->drawPixmap(pin, app::ui::materialPixmap(QStringLiteral("location_on"), s.onSurfaceVariant, 16));
    // Includes the 8 px gap before the chip, so the chip itself is chipW - 8 wide. A 30 px zone
    // gives 62, a chip of 54, and 32 px for the text after 18 on the left and 4 on the right. Zero
    // means no zone and skips the chip below.
    const int chipW = t.zone.isEmpty() ? 0 : sm.horizontalAdvance(t.zone) + 32;
    // The pin and its gap take 20 px and the chip its own width, so a long address is cut and the
    // zone stays readable.
    const int locW = std::max(20, width - 20 - chipW);
    const QString location = nm.elidedText(t.location, Qt::ElideRight, locW);
    p->setFont(normal);
    p->setPen(t.hasAddress ? s.onSurfaceVariant : kGrey);
    p->drawText(QRect(pin.right() + 4, y, locW, nm.height()), Qt::AlignLeft | Qt::AlignVCenter, location);
    if (chipW) {
        const QRect chip(pin.right() + 4 + nm.horizontalAdvance(location) + 8, y, chipW - 8, nm.height());
        p->setPen(Qt::NoPen);
        p->setBrush(s.secondaryContainer);
        p->drawRoundedRect(chip, 8, 8);
        p->drawPixmap(QRect(chip.left() + 4, chip.top() + (chip.height() - 12) / 2, 12, 12),
                      app::ui::materialPixmap(QStringLiteral("sell"), s.onSecondaryContainer, 12));
        p->setFont(small);
        p->setPen(s.onSecondaryContainer);
        p->drawText(chip.adjusted(18, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, t.zone);
    }
    y += nm.height() + 6;

    // Phone, time and note.
    x = left;
    p->setFont(normal);
    // Holds x by reference, so each call leaves it where the next item starts: a 50 px text moves
    // it by 18 + 50 + 12 = 80. A missing phone therefore leaves no hole.
    auto iconText = [&](const QString& icon, const QString& text) {
        p->drawPixmap(QRect(x, y + (nm.height() - 14) / 2, 14, 14),
                      app::ui::materialPixmap(icon, s.onSurfaceVariant, 14));
        x += 18;
        p->setPen(s.onSurfaceVariant);
        p->drawText(QRect(x, y, nm.horizontalAdvance(text) + 2, nm.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += nm.horizontalAdvance(text) + 12;
    };
    if (!t.phone.isEmpty()) iconText(QStringLiteral("phone"), t.phone);
    iconText(QStringLiteral("schedule"), t.when);
    // The note gets the rest of the row and is dropped when 20 px or less remain, where hardly
    // more than the dots would fit.
    if (!t.note.isEmpty() && x < left + width - 20) {
        p->setPen(s.onSurfaceVariant);
        p->drawText(QRect(x, y, left + width - x, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nm.elidedText(t.note, Qt::ElideRight, left + width - x));
    }
    p->restore();
}

// ------------------------------------------------------------------ screen

NewRouteSheetScreen::NewRouteSheetScreen(state::AppScope& scope, QWidget* parent)
    : LogisticsPage(QStringLiteral("newRouteSheet"), parent, true), scope_(scope) {
    setTitle(QStringLiteral("Nueva Planilla de Reparto"));
    auto* reload = app::ui::titleBarIconButton(QStringLiteral("refresh"), QStringLiteral("Recargar ventas pendientes"),
                                               QStringLiteral("newRouteReload"));
    // A QCoro task starts at once and runs on after its returned object is dropped, so the click
    // handler can ignore it.
    connect(reload, &QToolButton::clicked, this, [this] { loadRouteCandidates(); });
    barActions()->addWidget(reload);
    auto* saveTop = app::ui::titleBarIconButton(QStringLiteral("check"), QStringLiteral("Guardar Planilla"),
                                                QStringLiteral("newRouteSaveTop"));
    connect(saveTop, &QToolButton::clicked, this, [this] { saveNewRouteSheet(); });
    barActions()->addWidget(saveTop);

    const auto& theme = appliedTheme();
    const auto& s = theme.scheme;
    pages_ = new QStackedWidget;
    // This is page 0 and the content is page 1; loadRouteCandidates() switches between them by
    // number.
    pages_->addWidget(app::ui::progressPage());
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Driver and zone on a tinted panel.
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("newRoutePanel"));
    app::ui::setOwnStyleSheet(panel, QStringLiteral("SELF{background:%1;}").arg(s.surfaceVariant.name()));
    panelRow_ = new QBoxLayout(QBoxLayout::LeftToRight, panel);
    panelRow_->setContentsMargins(16, 12, 16, 12);
    panelRow_->setSpacing(12);
    auto* driverColumn = new QWidget;
    auto* driverLayout = new QVBoxLayout(driverColumn);
    driverLayout->setContentsMargins(0, 0, 0, 0);
    driverLayout->setSpacing(4);
    auto* driverLabel = new QLabel(QStringLiteral("Chofer / Transporte Asignado *"));
    driverLabel->setObjectName(QStringLiteral("newRouteDriverLabel"));
    driverLayout->addWidget(driverLabel);
    // The pages are added in the order ring, message, box. refreshDrivers() uses the numbers 0 and
    // 2, so the order must stay.
    driverChoice_ = new QStackedWidget;
    driverChoice_->addWidget(new app::ui::ProgressRing(24));
    driverError_ = new QLabel;
    driverError_->setObjectName(QStringLiteral("newRouteDriverError"));
    driverError_->setWordWrap(true);
    driverChoice_->addWidget(driverError_);
    auto* driverRow = new QWidget;
    auto* driverRowLayout = new QHBoxLayout(driverRow);
    driverRowLayout->setContentsMargins(0, 0, 0, 0);
    auto* driverIcon = new QLabel;
    driverIcon->setPixmap(app::ui::materialPixmap(QStringLiteral("delivery_dining"), s.onSurfaceVariant, 22));
    driverRowLayout->addWidget(driverIcon);
    drivers_ = new QComboBox;
    drivers_->setObjectName(QStringLiteral("newRouteDriver"));
    drivers_->setPlaceholderText(QStringLiteral("Chofer / Transporte Asignado *"));
    drivers_->setMinimumHeight(36);
    // Keeps a long driver name from widening the panel: the box asks for about eight characters,
    // and the stretch in the row gives it the rest.
    drivers_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    drivers_->setMinimumContentsLength(8);
    driverRowLayout->addWidget(drivers_, 1);
    driverChoice_->addWidget(driverRow);
    driverChoice_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    driverLayout->addWidget(driverChoice_);
    // `activated` is sent for the user's choices and not for setCurrentIndex(), so the calls in
    // refreshDrivers() and chooseDriver() do not come back here.
    connect(drivers_, &QComboBox::activated, this, [this](int i) {
        if (i >= 0) chooseDriver(drivers_->itemData(i).toLongLong());
    });
    panelRow_->addWidget(driverColumn, 3);

    auto zone = app::ui::makeFormField(QStringLiteral("Zona del Reparto (Ej. Norte / Centro)"),
                                       QStringLiteral("newRouteZone"), panel);
    // The zone stored with the sheet. It is free text and separate from the zone filter, which
    // does no more than suggest a value while this is empty.
    zoneText_ = zone.edit;
    app::ui::addLeadingIcon(zoneText_, QStringLiteral("map"));
    panelRow_->addWidget(zone.container, 2);
    column->addWidget(panel);

    // Filters.
    auto* filters = new QWidget;
    // The four filter widgets are not placed here; relayout() puts them into the grid according to
    // the width and so gives them their parent.
    filterGrid_ = new QGridLayout(filters);
    filterGrid_->setContentsMargins(16, 10, 16, 4);
    filterGrid_->setHorizontalSpacing(8);
    filterGrid_->setVerticalSpacing(6);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("newRouteSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar por cliente, dirección o teléfono..."));
    search_->setClearButtonEnabled(true);
    search_->setMinimumHeight(36);
    app::ui::addLeadingIcon(search_, QStringLiteral("search"));
    connect(search_, &QLineEdit::textChanged, this, [this] { refilter(); });
    // Icon and box share one widget, so refreshZones() can hide them and relayout() can move them
    // together.
    zoneBox_ = new QWidget;
    auto* zoneRow = new QHBoxLayout(zoneBox_);
    zoneRow->setContentsMargins(0, 0, 0, 0);
    auto* filterIcon = new QLabel;
    filterIcon->setPixmap(app::ui::materialPixmap(QStringLiteral("filter_list"), s.onSurfaceVariant, 20));
    zoneRow->addWidget(filterIcon);
    zoneFilterBox_ = new QComboBox;
    zoneFilterBox_->setObjectName(QStringLiteral("newRouteZoneFilter"));
    zoneFilterBox_->setToolTip(QStringLiteral("Filtrar por Zona"));
    zoneFilterBox_->setMinimumHeight(36);
    zoneRow->addWidget(zoneFilterBox_, 1);
    // This signal is also sent when code changes the index, so settingZones_ marks the changes
    // made by refreshZones() and chooseZoneFilter(), which must not count as a choice.
    connect(zoneFilterBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (settingZones_) return;
        // Row 0 is "Todas las Zonas" and -1 is an empty box; both mean no filter.
        chooseZoneFilter(i <= 0 ? std::nullopt : std::optional<QString>(zoneFilterBox_->itemText(i)));
    });
    all_ = new QPushButton(QStringLiteral("Todo"));
    all_->setObjectName(QStringLiteral("newRouteAll"));
    all_->setIcon(app::ui::materialIcon(QStringLiteral("select_all"), s.onPrimary, 18));
    connect(all_, &QPushButton::clicked, this, &NewRouteSheetScreen::selectAllVisible);
    clear_ = new QPushButton(QStringLiteral("Limpiar"));
    clear_->setObjectName(QStringLiteral("newRouteClear"));
    connect(clear_, &QPushButton::clicked, this, &NewRouteSheetScreen::clearVisible);
    column->addWidget(filters);

    // Header line.
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 6, 16, 4);
    available_ = new QLabel;
    available_->setObjectName(QStringLiteral("newRouteAvailable"));
    available_->setStyleSheet(QStringLiteral("font-weight:bold;"));
    headerRow->addWidget(available_, 1);
    chosen_ = new QLabel;
    chosen_->setObjectName(QStringLiteral("newRouteChosen"));
    chosen_->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;").arg(s.primary.name()));
    headerRow->addWidget(chosen_);
    column->addWidget(header);

    // The candidates.
    listPages_ = new QStackedWidget;
    model_ = new CandidateListModel(this);
    // Passes the addresses of the two members. A later load assigns into candidates_ in place, so
    // the addresses stay right.
    model_->setState(&candidates_, &selection_, {});
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("newRouteList"));
    list_->setModel(model_);
    list_->setItemDelegate(new CandidateCardDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    list_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { toggleRow(i.row()); });
    listPages_->addWidget(list_);
    auto* none = new QWidget;
    none->setObjectName(QStringLiteral("newRouteNone"));
    auto* noneColumn = new QVBoxLayout(none);
    noneColumn->addStretch(1);
    auto* truck = new QLabel;
    truck->setAlignment(Qt::AlignCenter);
    truck->setPixmap(app::ui::materialPixmap(QStringLiteral("local_shipping"), QColor(0x9E, 0x9E, 0x9E), 48));
    noneColumn->addWidget(truck);
    auto* noneText = new QLabel(QStringLiteral("No se encontraron ventas pendientes con los filtros actuales."));
    noneText->setObjectName(QStringLiteral("newRouteNoneText"));
    noneText->setAlignment(Qt::AlignCenter);
    noneText->setWordWrap(true);
    noneText->setStyleSheet(QStringLiteral("color:#9e9e9e;font-weight:bold;"));
    noneColumn->addWidget(noneText);
    noneColumn->addStretch(2);
    listPages_->addWidget(none);
    column->addWidget(listPages_, 1);
    pages_->addWidget(content);
    body()->addWidget(pages_, 1);

    // Foot bar, in every state.
    auto* foot = new QFrame;
    foot->setObjectName(QStringLiteral("newRouteFoot"));
    app::ui::setOwnStyleSheet(foot, QStringLiteral("SELF{background:%1;border-top:1px solid %2;}")
                                        .arg(theme.cardColor.name(), s.outlineVariant.name()));
    auto* footRow = new QHBoxLayout(foot);
    footRow->setContentsMargins(16, 10, 16, 10);
    footRow->setSpacing(10);
    auto* routeIcon = new QLabel;
    routeIcon->setPixmap(app::ui::materialPixmap(QStringLiteral("route"), s.primary, 26));
    footRow->addWidget(routeIcon);
    auto* footText = new QVBoxLayout;
    footText->setSpacing(2);
    stops_ = new QLabel;
    stops_->setObjectName(QStringLiteral("newRouteStops"));
    stops_->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;"));
    footText->addWidget(stops_);
    totals_ = new QLabel;
    totals_->setObjectName(QStringLiteral("newRouteTotals"));
    totals_->setWordWrap(true);
    footText->addWidget(totals_);
    footRow->addLayout(footText, 1);
    auto* save = new QPushButton(QStringLiteral("GUARDAR PLANILLA"));
    save->setObjectName(QStringLiteral("newRouteSave"));
    save->setIcon(app::ui::materialIcon(QStringLiteral("check_circle"), s.onPrimary, 20));
    save->setMinimumHeight(44);
    save->setCursor(Qt::PointingHandCursor);
    app::ui::paintButton(save, s.primary, s.onPrimary);
    connect(save, &QPushButton::clicked, this, [this] { saveNewRouteSheet(); });
    footRow->addWidget(save);
    body()->addWidget(foot);

    connect(&scope_.get<DriverProviders>().providers, &state::Provider::changed, this,
            &NewRouteSheetScreen::refreshDrivers);
    // relayout() comes first because it gives the filter widgets their parent; a parentless widget
    // made visible would open as a window of its own. refilter() then sets the counts for the
    // still empty list, and the load comes last because it goes on after the constructor has
    // returned.
    relayout();
    refreshDrivers();
    refreshZones();
    refilter();
    loadRouteCandidates();
}

void NewRouteSheetScreen::relayout() {
    // 600 px still counts as narrow, and resizeEvent() has to use the same limit. Narrow stacks
    // driver over zone and gives the search a row of its own above the other three filters.
    narrow_ = width() <= 600;
    panelRow_->setDirection(narrow_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Side by side, driver and zone share the width 3 to 2. Stacked, the same factors would act on
    // the height, so they are set to zero.
    panelRow_->setStretch(0, narrow_ ? 0 : 3);
    panelRow_->setStretch(1, narrow_ ? 0 : 2);
    // Takes each widget out of its old cell before it gets a new one. On the first call none of
    // them is in the grid yet, and the removal does nothing.
    for (QWidget* w : {static_cast<QWidget*>(search_), zoneBox_, static_cast<QWidget*>(all_),
                       static_cast<QWidget*>(clear_)})
        filterGrid_->removeWidget(w);
    if (narrow_) {
        filterGrid_->addWidget(search_, 0, 0, 1, 3);
        filterGrid_->addWidget(zoneBox_, 1, 0);
        filterGrid_->addWidget(all_, 1, 1);
        filterGrid_->addWidget(clear_, 1, 2);
        filterGrid_->setColumnStretch(0, 1);
        filterGrid_->setColumnStretch(3, 0);
    } else {
        filterGrid_->addWidget(search_, 0, 0);
        filterGrid_->addWidget(zoneBox_, 0, 1);
        filterGrid_->addWidget(all_, 0, 2);
        filterGrid_->addWidget(clear_, 0, 3);
        filterGrid_->setColumnStretch(0, 1);
    }
}

void NewRouteSheetScreen::resizeEvent(QResizeEvent* event) {
    LogisticsPage::resizeEvent(event);
    // Acts just when the limit is crossed: going from 700 to 650 px changes nothing, from 610 to
    // 600 it rearranges.
    if ((width() <= 600) != narrow_) relayout();
}

QCoro::Task<void> NewRouteSheetScreen::loadRouteCandidates() {
    loading_ = true;
    pages_->setCurrentIndex(0);
    // Numbers the loads so that an older one cannot overwrite a newer one. If load 4 is still
    // reading when a click starts load 5, the result of 4 no longer matches loadGeneration_ and is
    // dropped.
    const quint64 generation = ++loadGeneration_;
    // The screen can be destroyed during the wait. The pointer then becomes null, and no member
    // may be touched after that.
    QPointer<NewRouteSheetScreen> self(this);
    DeliveryService& service = scope_.get<DeliveryProviders>().service();
    // The worker gets these pointers and not `this`, because the screen may be gone while the
    // worker is still reading.
    store::Database* db = &service.database();
    const Clock* clock = &service.clock();
    try {
        // Thousands of sales and clients: read off the UI thread.
        // Made here: the notes object belongs to the UI thread.
        state::ChangeNotes* notes = &state::ChangeNotes::instance();
        // Builds a service and a repository of its own inside the job, so neither the screen nor
        // its scope is used from the worker.
        auto job = state::onWorker([db, clock, notes] {
            clients::ClientsRepository clientsRepo(*db, *clock, *notes);
            return logistics::loadRouteCandidates(DeliveryService(*db, *clock, *notes), clientsRepo);
        });
        // The lines after the wait change widgets, so they count on being resumed on the UI
        // thread.
        RouteCandidates loaded = co_await std::move(job);
        if (!self || generation != loadGeneration_) co_return;
        candidates_ = std::move(loaded);
    } catch (const std::exception& e) {
        // The indicator stays until a reload succeeds.
        if (self) app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    loading_ = false;
    refreshZones();
    refilter();
    // Comes last, when zone box, list and totals already match the new candidates.
    pages_->setCurrentIndex(1);
}

void NewRouteSheetScreen::refreshDrivers() {
    // The flag covers the reading of value() alone. Should that reading make the provider send
    // `changed`, the nested call ends here at once.
    if (refreshingDrivers_) return;
    refreshingDrivers_ = true;
    const auto& value = scope_.get<DriverProviders>().providers.value();
    refreshingDrivers_ = false;
    if (value.isLoading()) {
        // driver_ is kept while loading, so the choice can be found again in the new list.
        driverChoice_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        // Without a list the earlier choice cannot be confirmed, so it is dropped and saving asks
        // for a driver.
        driver_.reset();
        driverError_->setText(QStringLiteral("Error: ") + value.error);
        // The label is shared with the case of no drivers, so the red bold style that case sets
        // has to be cleared.
        driverError_->setStyleSheet(QString());
        driverChoice_->setCurrentWidget(driverError_);
        return;
    }
    const auto& providers = *value.data;
    if (providers.empty()) {
        driver_.reset();
        driverError_->setText(QStringLiteral("No hay choferes cargados. Ve a Logística."));
        driverError_->setStyleSheet(QStringLiteral("color:#d32f2f;font-weight:bold;"));
        driverChoice_->setCurrentWidget(driverError_);
        return;
    }
    // The box is filled anew and the chosen driver is looked up by id, as its position may have
    // changed.
    drivers_->clear();
    int current = -1;
    for (const auto& p : providers) {
        drivers_->addItem(p.name, QVariant::fromValue<qlonglong>(p.id));
        if (driver_ && driver_->id == p.id) {
            current = drivers_->count() - 1;
            // Takes the new copy, so a renamed driver goes into the sheet under the current name.
            driver_ = p;
        }
    }
    // The chosen driver is no longer in the list. An index of -1 makes the box show its
    // placeholder again.
    if (current < 0) driver_.reset();
    drivers_->setCurrentIndex(current);
    driverChoice_->setCurrentIndex(2);
}

// Takes the driver from the provider's current value, so an id that is no longer there, or a call
// while there is no data, changes nothing.
void NewRouteSheetScreen::chooseDriver(int64_t providerId) {
    const auto& value = scope_.get<DriverProviders>().providers.value();
    if (!value.hasData()) return;
    for (const auto& p : *value.data)
        if (p.id == providerId) {
            driver_ = p;
            // After a click the box is already there; this brings it into step when the call comes
            // from elsewhere.
            drivers_->setCurrentIndex(drivers_->findData(QVariant::fromValue<qlonglong>(p.id)));
        }
}

void NewRouteSheetScreen::refreshZones() {
    // Clearing and refilling moves the current index. Without the flag the move to -1 would reach
    // chooseZoneFilter() as "no zone" and wipe zoneFilter_ before it is selected again below.
    settingZones_ = true;
    zoneFilterBox_->clear();
    zoneFilterBox_->addItem(QStringLiteral("Todas las Zonas"));
    zoneFilterBox_->addItems(candidates_.zones);
    // A chosen zone stays chosen across a reload, even when no candidate has it now.
    if (zoneFilter_ && !candidates_.zones.contains(*zoneFilter_)) zoneFilterBox_->addItem(*zoneFilter_);
    const int at = zoneFilter_ ? zoneFilterBox_->findText(*zoneFilter_) : 0;
    zoneFilterBox_->setCurrentIndex(std::max(0, at));
    settingZones_ = false;
    zoneBox_->setVisible(!candidates_.zones.isEmpty());
}

void NewRouteSheetScreen::chooseZoneFilter(const std::optional<QString>& zone) {
    zoneFilter_ = zone;
    // Filtering by a zone suggests it for the sheet, but text already entered wins: with "Centro"
    // typed, choosing "Norte" leaves "Centro".
    if (zone && zoneText_->text().isEmpty()) zoneText_->setText(*zone);
    settingZones_ = true;
    const int at = zone ? zoneFilterBox_->findText(*zone) : 0;
    zoneFilterBox_->setCurrentIndex(std::max(0, at));
    settingZones_ = false;
    refilter();
}

// The visible rows depend on the candidates, the zone filter and the search text, so a change to
// one of them has to end here. The model gets a copy of visible_; both are set together because
// toggleRow() reads visible_ for a row clicked in the model.
void NewRouteSheetScreen::refilter() {
    visible_ = filterRouteCandidates(candidates_, zoneFilter_, search_->text());
    model_->setState(&candidates_, &selection_, visible_);
    listPages_->setCurrentIndex(visible_.empty() ? 1 : 0);
    refreshCounts();
}

// The first label counts what the filter lets through, the others the whole selection, ticked
// sales hidden by the filter included. With 5 sales in view and 8 ticked they read 5 and 8.
void NewRouteSheetScreen::refreshCounts() {
    available_->setText(QStringLiteral("Ventas Pendientes (") + QString::number(visible_.size()) +
                        QStringLiteral(" disponibles)"));
    chosen_->setText(QString::number(selection_.size()) + QStringLiteral(" seleccionadas"));
    all_->setEnabled(!visible_.empty());
    clear_->setEnabled(!selection_.empty());
    const SelectionTotals t = selectionTotals(candidates_.sales, selection_);
    stops_->setText(QString::number(selection_.size()) + QStringLiteral(" paradas asignadas"));
    totals_->setText(QStringLiteral("Total: ") + formatMoney(t.total()) + QStringLiteral("  (F: ") +
                     formatMoney(t.fiscal) + QStringLiteral(" | X: ") + formatMoney(t.nonFiscal) + QLatin1Char(')'));
}

void NewRouteSheetScreen::toggleRow(int row) {
    if (row < 0 || row >= int(visible_.size())) return;
    // Goes from the row to a position and from there to the id: with visible_ = {4, 9}, row 1
    // means sales[9].
    selection_.toggle(candidates_.sales[size_t(visible_[size_t(row)])].id);
    model_->selectionChanged();
    refreshCounts();
}

void NewRouteSheetScreen::selectAllVisible() {
    // Adds ticks and removes none, so sales can be gathered zone by zone by changing the filter in
    // between.
    for (int row : visible_) selection_.set(candidates_.sales[size_t(row)].id, true);
    model_->selectionChanged();
    refreshCounts();
}

// Takes the ticks off the sales in view; those the filter hides keep theirs.
void NewRouteSheetScreen::clearVisible() {
    std::vector<int64_t> ids;
    for (int row : visible_) ids.push_back(candidates_.sales[size_t(row)].id);
    selection_.remove(ids);
    model_->selectionChanged();
    refreshCounts();
}

// Checks the input, builds the route, stores it and closes the page. There is no co_await in it,
// so it runs through in one go on the calling thread. Each early return leaves the page open.
QCoro::Task<void> NewRouteSheetScreen::saveNewRouteSheet() {
    if (!driver_) {
        app::ui::showSnackBar(this, QStringLiteral("Debes seleccionar un chofer o transporte."),
                              app::ui::SnackKind::warning);
        co_return;
    }
    if (selection_.empty()) {
        app::ui::showSnackBar(this, QStringLiteral("Debes seleccionar al menos una venta para el reparto."),
                              app::ui::SnackKind::warning);
        co_return;
    }
    const SelectionTotals totals = selectionTotals(candidates_.sales, selection_);
    data::DeliveryRoute route;
    route.syncId = newId();
    route.date = scope_.get<DeliveryProviders>().service().clock().now();
    route.driverName = driver_->name;
    route.driverId = driver_->id;
    const QString zone = zoneText_->text().trimmed();
    // A blank zone stays unset and is not stored as an empty text.
    if (!zone.isEmpty()) route.zone = zone;
    route.status = kRoutePending;
    route.saleIds = selection_.ids();
    route.totalFiscal = totals.fiscal;
    route.totalNonFiscal = totals.nonFiscal;
    // Reuses the first clock reading, so a new sheet has the same instant in both fields.
    route.lastUpdated = route.date;
    std::vector<int64_t> taken;
    try {
        // A result that is not empty names sales already on another open sheet, and the sheet then
        // does not count as created.
        taken = scope_.get<DeliveryProviders>().service().createRouteSheet(route);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    if (!taken.empty()) {
        // Just the taken sales lose their tick. With 8 ticked and 2 taken, 6 remain and a second
        // press tries those; with none left, the check at the top stops it.
        selection_.remove(taken);
        model_->selectionChanged();
        refreshCounts();
        app::ui::showSnackBar(this,
                              QString::number(taken.size()) +
                                  QStringLiteral(" ventas ya están en otra planilla abierta y se quitaron de la "
                                                 "selección."),
                              app::ui::SnackKind::warning);
        co_return;
    }
    // Reached just after the sheet was stored. The list of routes and this driver's data are
    // renewed, as both are held by providers outside this page.
    scope_.get<DeliveryProviders>().routes.invalidate();
    scope_.get<DriverProviders>().refreshDriver(route.driverId);
    // Read before close(), because a notice shown on the page itself would disappear along with
    // it.
    QWidget* window = parentWidget() ? parentWidget() : this;
    close();
    app::ui::showSnackBar(window, QStringLiteral("Planilla creada correctamente"), app::ui::SnackKind::success);
}

NewRouteSheetScreen* openNewRouteSheet(state::AppScope& scope, QWidget* from) {
    // Created without a parent; pushPage() receives `from` and takes care of placing the page.
    auto* page = new NewRouteSheetScreen(scope);
    pushPage(page, from);
    return page;
}

}  // namespace bk::logistics::ui
