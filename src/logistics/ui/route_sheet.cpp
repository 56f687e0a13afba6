/*
 * Shows one delivery route as a page of stop cards and records what happens at the stops. The page
 * reads the route's sales and their clients once, holds them in memory, and draws header, progress
 * bar and cards from that copy. A card button names its stop by index, asks in a dialog, then
 * saves an edited copy of the sale; a successful save replaces the held one and redraws. Recording
 * a delivery or a failure then checks whether a stop is still open and, if none is, offers to
 * complete the route. Free functions without page state work out the totals, the share text with
 * its Maps link, the QR image and the phone number format.
 */
#include "logistics/ui/route_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "app/ui/await_dialog.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "data/records.h"
#include "documents/sale_document_data.h"
#include "platform/system/url_launcher.h"
#include "logistics/delivery_service.h"
#include "logistics/logistics_provider_service.h"
#include "platform/codes/codes.h"

namespace bk::logistics::ui {

namespace {

// The style strings below repeat some of these colours as literals (#4CAF50, #F44336, #FFA000, and
// rgba(255,152,0,...) for the orange), so a change here has to be made there as well.
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kAmber(0xFF, 0xA0, 0x00);

// Pending, cancelled and unknown codes share the orange; just the in-progress and completed codes
// have a colour of their own.
QColor statusColor(const QString& status) {
    if (status == kRouteInProgress) return kBlue;
    if (status == kRouteCompleted) return kGreen;
    return kOrange;
}

// Absent and blank text both come out empty, so callers need a single isEmpty() test for "nothing
// to show".
QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// The order matters: the first reason is the one preselected in the failure dialog, and the chips
// get their object names from the position. The text itself is what ends up in the sale's delivery
// note.
const QStringList& failReasons() {
    static const QStringList list = {QStringLiteral("Cliente Ausente"), QStringLiteral("Dirección No Encontrada"),
                                     QStringLiteral("Rechazó el Pedido"), QStringLiteral("Reprogramar Mañana"),
                                     QStringLiteral("Falta de Pago")};
    return list;
}

// Without a name the label keeps an empty object name, as the zone chip does.
QLabel* chipLabel(const QString& text, const QColor& fill, const QString& name = {}) {
    auto* l = app::ui::plainLabel(text);
    if (!name.isEmpty()) l->setObjectName(name);
    app::ui::setOwnStyleSheet(l, QStringLiteral("SELF{color:white;background:%1;border-radius:8px;padding:2px 8px;"
                                                "font-size:11px;font-weight:bold;}")
                                     .arg(fill.name()));
    return l;
}

// Passes on the launcher's result, so that callers with a fallback or a message can react to
// false.
bool opened(const QUrl& url) { return system::openExternalUrl(url); }

// A dialog's text, wrapping at the dialog's width: names and notes of any
// length read whole.
QLabel* dialogText(const QString& text, QWidget* dialog, const QString& objectName = {}) {
    return app::ui::plainText(text, dialog, objectName);
}

}  // namespace

// Matches JavaScript's encodeURIComponent: Qt already leaves letters, digits and - . _ ~ alone,
// and the exclusion list adds ! * ' ( ). "Mitre 12/B" becomes "Mitre%2012%2FB"; with the slash
// encoded, an address stays one segment of the directions path. The result is pure ASCII, so the
// Latin-1 conversion loses nothing.
QString encodeUriComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

// Reduces a phone to digits and puts 549 in front unless it already starts with 54. "011
// 2233-4455" gives 01122334455, then 1122334455, then 5491122334455; "+54 9 11 2233-4455" gives
// the same number through the early return. A phone without digits yields just "549".
QString whatsAppNumber(const QString& phone) {
    QString digits;
    // QChar::isDigit also accepts the digits of other scripts; the limit of 128 keeps 0 to 9.
    for (const QChar c : phone)
        if (c.isDigit() && c.unicode() < 128) digits += c;
    if (digits.startsWith(QStringLiteral("54"))) return digits;
    // The zero has to go before the test for 15, so that a number starting with 015 loses both
    // prefixes.
    if (digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    if (digits.startsWith(QStringLiteral("15"))) digits.remove(0, 2);
    return QStringLiteral("549") + digits;
}

// Counts and sums in one pass, from the state that stopState gives for each sale. With a delivered
// cash sale of 1000, a failed cash sale of 500 and a pending prepaid one of 300, the result is 3
// stops, 1 done, 1 failed, 1 pending, 1000 collected, 500 to collect and a progress of 2/3.
RouteFigures routeFigures(const std::vector<data::Sale>& stops) {
    RouteFigures f;
    f.stops = int(stops.size());
    for (const auto& s : stops) {
        const StopState st = stopState(s);
        if (st == StopState::done) ++f.done;
        if (st == StopState::failed) ++f.failed;
        // The conditional picks which of the two sums is increased. A failed cash sale stays in
        // toCollect, and prepaid sales enter neither sum.
        if (s.isCashOnDelivery) (st == StopState::done ? f.collected : f.toCollect) += s.total;
    }
    f.pending = f.stops - f.done - f.failed;
    // Failed stops count as progress, because the driver has been there. The test for zero stops
    // avoids dividing by zero on an empty route.
    f.progress = f.stops == 0 ? 0 : double(f.done + f.failed) / f.stops;
    return f;
}

// Builds the message and the directions link side by side, so both hold the same stops in the same
// order. Stops without a known client or with a blank address are left out and the rest are
// numbered without gaps: if the second of three has no address, the third is printed as 2 although
// its card shows 3.
RouteShare routeShareText(const std::vector<data::Sale>& stops, const QHash<int64_t, data::Client>& clients) {
    RouteShare share;
    QString text = QStringLiteral("*Hoja de Ruta de Reparto:*\n\n");
    // Each address is appended as a further path segment, which makes the link a route through the
    // stops in list order.
    QString link = kMapsBase + QStringLiteral("/dir");
    for (const auto& s : stops) {
        const auto it = s.clientId ? clients.constFind(*s.clientId) : clients.constEnd();
        // Covers both a sale without a client id and an id whose client was not found.
        if (it == clients.constEnd()) continue;
        const QString address = trimmedOr(it->address);
        if (address.isEmpty()) continue;
        ++share.stops;
        // The name held by the sale wins over the one in the client record, as in stopName.
        const QString name = s.clientName ? *s.clientName : it->name;
        text += QString::number(share.stops) + QStringLiteral(". *") + name + QStringLiteral("*\n");
        text += QStringLiteral("📍 ") + address + QLatin1Char('\n');
        if (it->phone) text += QStringLiteral("📞 ") + it->phone->trimmed() + QLatin1Char('\n');
        if (s.isCashOnDelivery)
            text += QStringLiteral("💰 Cobrar: ") + money(s.total) + QStringLiteral(" (Contra Reembolso)\n");
        // A non-empty result means that the optional holds a value, which the dereference in the
        // next line relies on.
        if (!trimmedOr(s.deliveryNote).isEmpty())
            text += QStringLiteral("📝 Nota: ") + s.deliveryNote->trimmed() + QLatin1Char('\n');
        text += QStringLiteral("---\n");
        link += QLatin1Char('/') + encodeUriComponent(address);
    }
    // With no usable stop, text and link stay empty; callers test the stop count before they use
    // either.
    if (share.stops == 0) return share;
    text += QStringLiteral("\n*🗺️ Abrir GPS con recorrido:*\n") + link + QLatin1Char('\n');
    share.text = text;
    share.link = link;
    return share;
}

// Reads the sales first and then their clients in one request, keyed by id. A client that is not
// found has no entry in the map, so each lookup has to cope with a missing key.
RouteStops readRouteStops(const DeliveryService& service, const data::DeliveryRoute& route) {
    RouteStops out;
    out.stops = service.routeSales(route);
    // The set merges repeated ids: two stops for the same client lead to one lookup.
    std::set<int64_t> ids;
    for (const auto& s : out.stops)
        if (s.clientId) ids.insert(*s.clientId);
    if (!ids.empty()) {
        const auto found = data::clients(service.database()).getAll(std::vector<int64_t>(ids.begin(), ids.end()));
        for (const auto& c : found)
            if (c) out.clients.insert(c->id, *c);
    }
    return out;
}

// Returns a null image if the link does not fit or cannot be encoded; the share dialog then shows
// a text in place of the code.
QImage routeQrImage(const QString& link) {
    // The limit counts bytes, hence the UTF-8 size and not the number of characters.
    if (link.toUtf8().size() > kQrMaxBytes) return {};
    // Level L is the lowest error correction of the QR standard and leaves the most room for data,
    // which long routes need.
    const codes::Symbol symbol = codes::encode(codes::Symbology::qr, link, codes::ErrorCorrection::L);
    if (!symbol.isValid()) return {};
    // 190 pixels are the 170 of the symbol plus a margin of 10 on each side. The margin and the
    // light modules stay transparent, so the dialog's background shows through.
    QImage image(190, 190, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    codes::paint(p, symbol, QRectF(10, 10, 170, 170), Qt::black);
    return image;
}

// ------------------------------------------------------------------ screen

RouteSheetScreen::RouteSheetScreen(state::AppScope& scope, data::DeliveryRoute route, QWidget* parent)
    : LogisticsPage(QStringLiteral("routeSheet"), parent, true), scope_(scope), route_(std::move(route)) {
    // Has to be set before loadRouteData at the end of the constructor, because redraw takes the
    // bar colour and the chip text from it.
    status_ = route_.status;
    setTitle(QStringLiteral("Hoja de Ruta: ") + route_.driverName);

    auto* share = new QToolButton;
    share->setObjectName(QStringLiteral("routeShare"));
    share->setToolTip(QStringLiteral("Compartir Ruta GPS / WhatsApp"));
    share->setIcon(app::ui::materialIcon(QStringLiteral("share"), Qt::white, 22));
    share->setAutoRaise(true);
    connect(share, &QToolButton::clicked, this, &RouteSheetScreen::shareRouteOnWhatsApp);
    barActions()->addWidget(share);
    auto* statusMenu = new QToolButton;
    statusMenu->setObjectName(QStringLiteral("routeStatusMenu"));
    statusMenu->setToolTip(QStringLiteral("Cambiar Estado General"));
    statusMenu->setIcon(app::ui::materialIcon(QStringLiteral("more_vert"), Qt::white, 22));
    statusMenu->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu directly; the style rule
    // below hides the arrow Qt would draw for it.
    statusMenu->setPopupMode(QToolButton::InstantPopup);
    statusMenu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
    auto* menu = new QMenu(statusMenu);
    const std::pair<QString, QString> entries[] = {{QStringLiteral("Marcar PENDIENTE"), kRoutePending},
                                                   {QStringLiteral("Marcar EN CURSO"), kRouteInProgress},
                                                   {QStringLiteral("Marcar COMPLETADO"), kRouteCompleted},
                                                   {QStringLiteral("Marcar CANCELADO"), kRouteCancelled}};
    // The code is copied into the lambda, since the array is gone when an action fires.
    // changeStatus returns a QCoro task, which starts at once and runs on even though the returned
    // object is dropped here.
    for (const auto& [label, code] : entries)
        menu->addAction(label, this, [this, status = code] { changeStatus(status); });
    statusMenu->setMenu(menu);
    barActions()->addWidget(statusMenu);

    // The order of the pages is fixed: loadRouteData selects 0 for the progress page and 1 for the
    // content.
    pages_ = new QStackedWidget;
    pages_->addWidget(app::ui::progressPage());
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("routeHeader"));
    const auto& s = app::ui::appliedTheme().scheme;
    app::ui::setOwnStyleSheet(header, QStringLiteral("SELF{background:%1;}").arg(s.surfaceVariant.name()));
    auto* hRow = new QHBoxLayout(header);
    hRow->setContentsMargins(16, 12, 16, 12);
    auto* left = new QVBoxLayout;
    auto* chipRow = new QHBoxLayout;
    statusChip_ = new QLabel;
    statusChip_->setObjectName(QStringLiteral("routeStatusChip"));
    chipRow->addWidget(statusChip_);
    zone_ = new QLabel;
    chipRow->addWidget(zone_);
    chipRow->addStretch(1);
    left->addLayout(chipRow);
    progressText_ = new QLabel;
    progressText_->setObjectName(QStringLiteral("routeProgressText"));
    left->addWidget(progressText_);
    hRow->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    auto* cashTitle = new QLabel(QStringLiteral("Efectivo en Mano (Cobradas)"));
    cashTitle->setAlignment(Qt::AlignRight);
    cashTitle->setStyleSheet(QStringLiteral("font-size:12px;"));
    right->addWidget(cashTitle);
    collected_ = new QLabel;
    collected_->setObjectName(QStringLiteral("routeCollected"));
    collected_->setAlignment(Qt::AlignRight);
    collected_->setStyleSheet(QStringLiteral("color:#4CAF50;font-weight:bold;font-size:20px;"));
    right->addWidget(collected_);
    toCollect_ = new QLabel;
    toCollect_->setObjectName(QStringLiteral("routeToCollect"));
    toCollect_->setAlignment(Qt::AlignRight);
    toCollect_->setStyleSheet(QStringLiteral("color:#FFA000;font-weight:bold;font-size:12px;"));
    right->addWidget(toCollect_);
    hRow->addLayout(right);
    column->addWidget(header);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("routeProgress"));
    // Thousandths give the bar finer steps than whole percents; redraw multiplies the fraction by
    // the same 1000, so the two numbers belong together.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    column->addWidget(progress_);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("routeStops"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Parent of the stop cards, and the widget in which stopCard searches for them by name.
    cardsHost_ = new QWidget;
    cards_ = new QVBoxLayout(cardsHost_);
    cards_->setContentsMargins(12, 12, 12, 24);
    cards_->setSpacing(10);
    scroll->setWidget(cardsHost_);
    column->addWidget(scroll, 1);
    pages_->addWidget(content);
    body()->addWidget(pages_, 1);

    // Comes last because it ends in redraw, which uses the labels, the bar and the card layout
    // created above.
    loadRouteData();
}

// Reads the route's stops and clients in a plain call, without suspending, and replaces both
// members together, so the client map fits the stops. Cards hold indexes into stops_, which is why
// the redraw has to follow the replacement.
void RouteSheetScreen::loadRouteData() {
    pages_->setCurrentIndex(0);
    RouteStops read = readRouteStops(scope_.get<DeliveryProviders>().service(), route_);
    stops_ = std::move(read.stops);
    clients_ = std::move(read.clients);
    redraw();
    pages_->setCurrentIndex(1);
}

// Tries the name held by the sale, then the client record, then the generic text for a sale
// without a client. The index is not checked here or in the two lookups below, so callers must
// pass one that is within stops_.
QString RouteSheetScreen::stopName(int i) const {
    const auto& s = stops_[size_t(i)];
    if (s.clientName) return *s.clientName;
    if (s.clientId && clients_.contains(*s.clientId)) return clients_.value(*s.clientId).name;
    return QStringLiteral("Consumidor Final");
}

// A blank address counts as missing. openAddressInMaps compares against this very placeholder, so
// both literals have to change together.
QString RouteSheetScreen::stopAddress(int i) const {
    const auto& s = stops_[size_t(i)];
    if (s.clientId && clients_.contains(*s.clientId)) {
        const QString a = trimmedOr(clients_.value(*s.clientId).address);
        if (!a.isEmpty()) return a;
    }
    return QStringLiteral("Sin dirección");
}

// Can return an empty string as well as no value: a phone made of blanks is trimmed to nothing.
// Callers therefore fold both cases with value_or and test isEmpty().
std::optional<QString> RouteSheetScreen::stopPhone(int i) const {
    const auto& s = stops_[size_t(i)];
    if (!s.clientId || !clients_.contains(*s.clientId)) return std::nullopt;
    const auto& phone = clients_.value(*s.clientId).phone;
    if (!phone) return std::nullopt;
    return phone->trimmed();
}

// Finds the card by the object name that buildCard gives it, or returns null. redraw deletes the
// cards and builds new ones, so the pointer must not be kept across a save or a status change.
QWidget* RouteSheetScreen::stopCard(int i) const { return cardsHost_->findChild<QWidget*>(QStringLiteral("stopCard%1").arg(i)); }

// Rebuilds all that depends on the status or the stops from the members, without updating single
// cards. Whoever changes stops_, route_ or status_ has to call it afterwards.
void RouteSheetScreen::redraw() {
    const QColor bar = statusColor(status_);
    app::ui::setOwnStyleSheet(this->bar(), QStringLiteral("SELF{background:%1;}").arg(bar.name()));
    titleLabel()->setStyleSheet(QStringLiteral("color:white;"));
    statusChip_->setText(status_);
    app::ui::setOwnStyleSheet(statusChip_, QStringLiteral("SELF{color:white;background:%1;border-radius:8px;padding:3px 10px;"
                                                          "font-weight:bold;}")
                                               .arg(bar.name()));
    zone_->setText(route_.zone ? QStringLiteral("Zona: ") + *route_.zone : QString());
    const RouteFigures f = routeFigures(stops_);
    progressText_->setText(QStringLiteral("Entregadas: %1 / %2  •  Pendientes: %3").arg(f.done).arg(f.stops).arg(f.pending));
    collected_->setText(money(f.collected));
    toCollect_->setText(QStringLiteral("Resta cobrar: ") + money(f.toCollect));
    toCollect_->setVisible(f.toCollect > 0);
    // The fraction is cut, not rounded: 2 of 3 stops give 666. When all stops are closed the
    // division yields exactly 1, which also turns the bar green in the style below.
    progress_->setValue(int(f.progress * 1000));
    progress_->setStyleSheet(QStringLiteral("QProgressBar{border:none;background:%1;}QProgressBar::chunk{background:%2;}")
                                 .arg(app::ui::appliedTheme().scheme.outlineVariant.name(),
                                      (f.progress >= 1 ? kGreen : app::ui::appliedTheme().scheme.primary).name()));
    // takeAt hands over the layout item but does not delete its widget, so both are deleted; the
    // stretch has no widget, and deleting null does nothing. The cards go at once, not through
    // deleteLater, so a card button must not reach this from inside its own click. The editing
    // buttons get here after a dialog has been answered.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < int(stops_.size()); ++i) cards_->addWidget(buildCard(i));
    // Keeps few cards at the top of the area. The loop above removed the previous stretch along
    // with the cards, so it is added anew on each redraw.
    cards_->addStretch(1);
}

// Builds a card from the current state of one stop. Its handlers capture the index and not the
// sale, so they read the stop as it is at the time of the click; this holds because a save
// replaces an entry in place and does not reorder the list.
QWidget* RouteSheetScreen::buildCard(int i) {
    const data::Sale& s = stops_[size_t(i)];
    const StopState st = stopState(s);
    const auto& theme = app::ui::appliedTheme();
    // A pending stop takes the theme's primary colour for its badge, while its state chip below is
    // orange.
    const QColor accent = st == StopState::done ? kGreen : st == StopState::failed ? kRed : theme.scheme.primary;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("stopCard%1").arg(i));
    // Closed stops get a 2px border in their accent, pending ones a thin neutral line. The inner
    // strings are filled before the outer arg call replaces its two markers in one pass.
    app::ui::setOwnStyleSheet(card, QStringLiteral("SELF{background:%1;border-radius:12px;border:%2;}")
                                        .arg(theme.cardColor.name(),
                                             st == StopState::pending
                                                 ? QStringLiteral("1px solid %1").arg(theme.scheme.outlineVariant.name())
                                                 : QStringLiteral("2px solid %1").arg(accent.name())));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    auto* top = new QHBoxLayout;
    auto* badge = app::ui::plainLabel(QString::number(i + 1));
    // The radius of 15 in the style is half of this side and makes the badge a circle; changing
    // the size means changing both.
    badge->setFixedSize(30, 30);
    badge->setAlignment(Qt::AlignCenter);
    app::ui::setOwnStyleSheet(badge, QStringLiteral("SELF{background:%1;color:white;border-radius:15px;font-weight:bold;border:none;}")
                                         .arg(accent.name()));
    top->addWidget(badge);
    auto* mid = new QVBoxLayout;
    auto* name = app::ui::plainLabel(stopName(i));
    name->setObjectName(QStringLiteral("stopName"));
    name->setWordWrap(true);  // a long name takes a second line, never the card's width
    QFont nf = name->font();
    nf.setBold(true);
    nf.setStrikeOut(st == StopState::done);
    name->setFont(nf);
    name->setStyleSheet(QStringLiteral("border:none;"));
    mid->addWidget(name);
    auto* chips = new QHBoxLayout;
    // These are the values for a pending stop; the branches below override them for the other two
    // states.
    QString stateText = QStringLiteral("PENDIENTE");
    QColor stateColor = kOrange;
    if (st == StopState::done) {
        stateText = s.isCashOnDelivery ? QStringLiteral("ENTREGADO Y COBRADO") : QStringLiteral("ENTREGADO");
        stateColor = kGreen;
    } else if (st == StopState::failed) {
        stateText = QStringLiteral("NO ENTREGADO");
        stateColor = kRed;
    }
    chips->addWidget(chipLabel(stateText, stateColor, QStringLiteral("stopState")));
    if (s.isCashOnDelivery) chips->addWidget(chipLabel(QStringLiteral("Contra Reembolso"), kAmber, QStringLiteral("stopCod")));
    chips->addStretch(1);
    mid->addLayout(chips);
    top->addLayout(mid, 1);
    auto* amount = new QVBoxLayout;
    auto* total = app::ui::plainLabel(money(s.total));
    total->setAlignment(Qt::AlignRight);
    total->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;border:none;%1")
                             .arg(st == StopState::done ? QStringLiteral("color:#4CAF50;") : QString()));
    amount->addWidget(total);
    auto* saleNo = app::ui::plainLabel(QStringLiteral("Venta ") + documents::heldNumberText(s));
    saleNo->setAlignment(Qt::AlignRight);
    saleNo->setStyleSheet(QStringLiteral("font-size:12px;border:none;"));
    amount->addWidget(saleNo);
    top->addLayout(amount);
    column->addLayout(top);

    auto* place = new QHBoxLayout;
    auto* pin = new QLabel;
    pin->setPixmap(app::ui::materialPixmap(QStringLiteral("location_on"), theme.scheme.onSurfaceVariant, 18));
    pin->setStyleSheet(QStringLiteral("border:none;"));
    place->addWidget(pin);
    auto* address = app::ui::plainLabel(stopAddress(i));
    address->setObjectName(QStringLiteral("stopAddress"));
    address->setWordWrap(true);
    address->setStyleSheet(QStringLiteral("border:none;"));
    place->addWidget(address, 1);
    if (s.clientId && clients_.contains(*s.clientId) && clients_.value(*s.clientId).zone)
        place->addWidget(chipLabel(*clients_.value(*s.clientId).zone, theme.scheme.primary));
    column->addLayout(place);

    // editNote stores an empty string when the text is cleared, so an empty note has to hide the
    // box just as an absent one does.
    if (s.deliveryNote && !s.deliveryNote->isEmpty()) {
        auto* box = new QFrame;
        app::ui::setOwnStyleSheet(box, QStringLiteral("SELF{background:rgba(255,152,0,0.12);border-radius:6px;border:none;}"));
        auto* noteRow = new QHBoxLayout(box);
        noteRow->setContentsMargins(8, 6, 8, 6);
        auto* info = new QLabel;
        info->setPixmap(app::ui::materialPixmap(QStringLiteral("info"), kOrange, 18));
        noteRow->addWidget(info);
        auto* note = app::ui::plainLabel(QStringLiteral("Nota: ") + *s.deliveryNote);
        note->setObjectName(QStringLiteral("stopNoteText"));
        note->setWordWrap(true);
        noteRow->addWidget(note, 1);
        column->addWidget(box);
    }

    auto* actions = new QHBoxLayout;
    // Tests whether a phone is recorded, not whether it has content. callClient and
    // notifyClientOnTheWay check for a blank one themselves.
    const bool hasPhone = s.clientId && clients_.contains(*s.clientId) && clients_.value(*s.clientId).phone;
    // Creates a button, adds it to the row and returns it for connecting, so the order of the
    // calls is the order on screen. It captures by reference, which suits a helper that is not
    // used after this function returns.
    auto icon = [&](const QString& name, const QString& tip, const QString& object, bool enabled) {
        auto* b = new QToolButton;
        b->setObjectName(object);
        b->setToolTip(tip);
        b->setIcon(app::ui::materialIcon(name, theme.scheme.primary, 22));
        b->setAutoRaise(true);
        b->setEnabled(enabled);
        actions->addWidget(b);
        return b;
    };
    connect(icon(QStringLiteral("call"), QStringLiteral("Llamar al cliente"), QStringLiteral("stopCall"), hasPhone),
            &QToolButton::clicked, this, [this, i] { callClient(i); });
    connect(icon(QStringLiteral("chat"), QStringLiteral("Enviar WhatsApp"), QStringLiteral("stopWhatsApp"), hasPhone),
            &QToolButton::clicked, this, [this, i] { notifyClientOnTheWay(i); });
    // Stays enabled without an address; openAddressInMaps then answers with a message.
    connect(icon(QStringLiteral("map"), QStringLiteral("Navegar con Google Maps"), QStringLiteral("stopMaps"), true),
            &QToolButton::clicked, this, [this, i] { openAddressInMaps(i); });
    connect(icon(QStringLiteral("edit_note"), QStringLiteral("Editar Nota"), QStringLiteral("stopNote"), true),
            &QToolButton::clicked, this, [this, i] { editNote(i); });
    actions->addStretch(1);
    // A closed stop offers reopening and nothing else, so a failed stop has to go back to pending
    // before it can be marked as delivered.
    if (st != StopState::pending) {
        auto* change = new QPushButton(QStringLiteral("Cambiar Estado"));
        change->setObjectName(QStringLiteral("stopChange"));
        connect(change, &QPushButton::clicked, this, [this, i] { reopen(i); });
        actions->addWidget(change);
    } else {
        auto* problem = new QPushButton(QStringLiteral("Problema"));
        problem->setObjectName(QStringLiteral("stopProblem"));
        app::ui::makeOutlinedDanger(problem);
        connect(problem, &QPushButton::clicked, this, [this, i] { fail(i); });
        actions->addWidget(problem);
        auto* deliver = new QPushButton(s.isCashOnDelivery ? QStringLiteral("Cobrar y Entregar") : QStringLiteral("Entregado"));
        deliver->setObjectName(QStringLiteral("stopDeliver"));
        app::ui::paintButton(deliver, kGreen);
        // The local button is also called deliver and hides the method, so the call needs the
        // explicit this.
        connect(deliver, &QPushButton::clicked, this, [this, i] { this->deliver(i); });
        actions->addWidget(deliver);
    }
    column->addLayout(actions);
    return card;
}

void RouteSheetScreen::snack(const QString& text) { app::ui::showSnackBar(this, text, app::ui::SnackKind::info, 4000); }

// Saves an edited copy and passes the held version along with it. The list changes after the save
// has succeeded: on an exception the user sees the error, the page keeps its old state and the
// result is false. On success the redraw deletes the existing cards.
bool RouteSheetScreen::store(int i, const data::Sale& edited) {
    try {
        scope_.get<DeliveryProviders>().service().saveDeliverySale(edited, stops_[size_t(i)]);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        return false;
    }
    stops_[size_t(i)] = edited;
    redraw();
    return true;
}

// Asks for confirmation, saves the new shipping status, moves a pending route to in progress and
// then checks whether the route is finished. A declined dialog or a failed save ends the chain
// before the route is touched.
QCoro::Task<void> RouteSheetScreen::deliver(int i) {
    if (i < 0 || i >= int(stops_.size())) co_return;
    const data::Sale sale = stops_[size_t(i)];
    // The page can be closed while the coroutine waits for the dialog. The pointer turns null in
    // that case, so it is tested after the wait, before any member is used.
    QPointer<RouteSheetScreen> self(this);
    auto parts = app::ui::makeDialog(this, QStringLiteral("confirmDeliveryDialog"), QStringLiteral("Confirmar Entrega"), 420,
                                     QStringLiteral("check_circle"), kGreen);
    parts.body->addWidget(dialogText(QStringLiteral("Cliente: ") + sale.clientName.value_or(QStringLiteral("Consumidor Final")),
                                     parts.dialog, QStringLiteral("confirmDeliveryClient")));
    if (sale.isCashOnDelivery) {
        auto* panel = app::ui::plainLabel(QStringLiteral("CONTRA REEMBOLSO\nCobrar en mano: ") + money(sale.total) +
                                 QStringLiteral("\nAl confirmar, el importe ingresará al flujo de caja diaria como cobrado."));
        panel->setObjectName(QStringLiteral("confirmDeliveryCod"));
        panel->setWordWrap(true);
        app::ui::setOwnStyleSheet(panel, QStringLiteral("SELF{background:rgba(255,160,0,0.12);border:1px solid #FFA000;"
                                                        "border-radius:8px;padding:10px;}"));
        parts.body->addWidget(panel);
    } else {
        parts.body->addWidget(dialogText(QStringLiteral("Pedido previamente pagado (") + money(sale.total) +
                                             QStringLiteral("). Solo entregar mercadería."),
                                         parts.dialog, QStringLiteral("confirmDeliveryPaid")));
    }
    auto* no = wrappingDialogButton(parts, QStringLiteral("CANCELAR"), QStringLiteral("confirmDeliveryCancel"));
    auto* yes = wrappingDialogButton(parts, sale.isCashOnDelivery ? QStringLiteral("CONFIRMAR COBRO Y ENTREGA")
                                                                   : QStringLiteral("MARCAR ENTREGADO"),
                                      QStringLiteral("confirmDeliveryOk"), kGreen);
    connect(no, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    parts.dialog->open();
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    if (!self || answer != QDialog::Accepted) co_return;
    // Copied again after the wait, so the edit starts from the stop as it is now and not from the
    // copy that filled the dialog.
    data::Sale edited = stops_[size_t(i)];
    // A cash on delivery sale is recorded as collected, a prepaid one as delivered; the choice
    // follows the same flag that selected the dialog's text.
    edited.shippingStatus = sale.isCashOnDelivery ? QStringLiteral("Cobrado") : QStringLiteral("ENTREGADO");
    if (!store(i, edited)) co_return;
    // The first delivery starts a pending route. A route in any other status keeps it.
    if (status_ == kRoutePending) co_await changeStatus(kRouteInProgress);
    if (!self) co_return;
    co_await checkAllStopsDone();
}

// Records a failed attempt with a reason and an optional detail. Unlike deliver it leaves the
// route's status alone, but it runs the same final check, since a failed stop counts as visited.
QCoro::Task<void> RouteSheetScreen::fail(int i) {
    if (i < 0 || i >= int(stops_.size())) co_return;
    QPointer<RouteSheetScreen> self(this);
    auto parts = app::ui::makeDialog(this, QStringLiteral("failDeliveryDialog"), QStringLiteral("Problema con la Entrega"),
                                     440, QStringLiteral("report_problem"), kRed);
    parts.body->addWidget(dialogText(QStringLiteral("Cliente: ") + stopName(i), parts.dialog,
                                     QStringLiteral("failDeliveryClient")));
    parts.body->addWidget(dialogText(QStringLiteral("Motivo de no entrega:"), parts.dialog));
    // Shared by the chip handlers and this coroutine, so the string lives as long as either needs
    // it. It starts with the first reason, so there is a value even if no chip is clicked.
    auto chosen = std::make_shared<QString>(failReasons().first());
    // The chips flow onto as many rows as the dialog's width needs.
    auto* chipsBox = new QWidget(parts.dialog);
    chipsBox->setObjectName(QStringLiteral("failReasons"));
    auto* chipsFlow = new app::ui::FlowLayout(chipsBox, 8);
    std::vector<QPushButton*> chips;
    const QString ink = app::ui::appliedTheme().scheme.onSurface.name();
    for (const auto& reason : failReasons()) {
        auto* b = new QPushButton(reason, chipsBox);
        b->setObjectName(QStringLiteral("failReason_") + QString::number(chips.size()));
        b->setCheckable(true);
        b->setChecked(reason == *chosen);
        b->setCursor(Qt::PointingHandCursor);
        app::ui::setOwnStyleSheet(b, QStringLiteral("SELF{background:transparent;color:%1;border:1px solid #BDBDBD;"
                                                    "border-radius:14px;padding:5px 12px;font-weight:normal;}"
                                                    "SELF:checked{background:rgba(244,67,54,0.15);color:#F44336;"
                                                    "border:1px solid #F44336;font-weight:bold;}")
                                         .arg(ink));
        chips.push_back(b);
        chipsFlow->addWidget(b);
    }
    // Makes the checkable buttons act as a single choice. Qt toggles a button before it emits
    // clicked, so a second click on the chosen chip would leave none checked; setting the state of
    // every chip, the clicked one included, restores it.
    for (auto* b : chips)
        connect(b, &QPushButton::clicked, parts.dialog, [b, chips, chosen] {
            *chosen = b->text();
            for (auto* other : chips) other->setChecked(other == b);
        });
    parts.body->addWidget(chipsBox);
    auto* detail = new QLineEdit;
    detail->setObjectName(QStringLiteral("failDetail"));
    detail->setPlaceholderText(QStringLiteral("Aclaración / Detalle adicional"));
    parts.body->addWidget(detail);
    auto* no = wrappingDialogButton(parts, QStringLiteral("CANCELAR"), QStringLiteral("failDeliveryCancel"));
    auto* yes = wrappingDialogButton(parts, QStringLiteral("REGISTRAR NO ENTREGADO"), QStringLiteral("failDeliveryOk"), kRed);
    connect(no, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    parts.dialog->open();
    // Mirrors the field into a variable of the coroutine, so reading the detail after the wait
    // does not depend on the dialog's widgets still existing. The connection ends with the field.
    QString typed;
    connect(detail, &QLineEdit::textChanged, detail, [&typed](const QString& t) { typed = t; });
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    if (!self || answer != QDialog::Accepted) co_return;
    data::Sale edited = stops_[size_t(i)];
    edited.shippingStatus = QStringLiteral("NO_ENTREGADO");
    const QString d = typed.trimmed();
    // The result replaces any earlier note. "Falta de Pago" with the detail "vuelve el lunes" is
    // saved as "Falta de Pago - vuelve el lunes"; without a detail the reason stands alone.
    edited.deliveryNote = d.isEmpty() ? *chosen : *chosen + QStringLiteral(" - ") + d;
    if (!store(i, edited)) co_return;
    co_await checkAllStopsDone();
}

// Puts a closed stop back to pending after a confirmation. The delivery note, including a recorded
// failure reason, and the route's status stay as they are. No final check follows, because the
// route now has an open stop.
QCoro::Task<void> RouteSheetScreen::reopen(int i) {
    if (i < 0 || i >= int(stops_.size())) co_return;
    QPointer<RouteSheetScreen> self(this);
    auto parts = app::ui::makeDialog(this, QStringLiteral("reopenStopDialog"), QStringLiteral("Reabrir Parada"), 400);
    parts.body->addWidget(dialogText(QStringLiteral("¿Deseas volver a poner la venta ") +
                                         documents::heldNumberText(stops_[size_t(i)]) + QStringLiteral(" como PENDIENTE?"),
                                     parts.dialog, QStringLiteral("reopenStopText")));
    auto* no = wrappingDialogButton(parts, QStringLiteral("CANCELAR"), QStringLiteral("reopenStopCancel"));
    auto* yes = wrappingPrimaryButton(parts, QStringLiteral("REABRIR"), QStringLiteral("reopenStopOk"));
    connect(no, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    parts.dialog->open();
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    if (!self || answer != QDialog::Accepted) co_return;
    data::Sale edited = stops_[size_t(i)];
    // The route's pending code also serves as the shipping status of a sale.
    edited.shippingStatus = kRoutePending;
    // The result can be ignored: store has already shown the error, and nothing further depends on
    // the save.
    store(i, edited);
}

// Edits the note alone and leaves the shipping status untouched. Clearing the field saves an empty
// string, not an absent value.
QCoro::Task<void> RouteSheetScreen::editNote(int i) {
    if (i < 0 || i >= int(stops_.size())) co_return;
    QPointer<RouteSheetScreen> self(this);
    auto parts = app::ui::makeDialog(this, QStringLiteral("stopNoteDialog"), QStringLiteral("Nota de Entrega"), 420);
    auto* field = new QPlainTextEdit(stops_[size_t(i)].deliveryNote.value_or(QString()));
    field->setObjectName(QStringLiteral("stopNoteField"));
    field->setPlaceholderText(QStringLiteral("Ej. Tocar timbre 2 veces / Portón negro"));
    // Room for two lines plus 16 pixels for frame and margins: a line spacing of 17 gives a height
    // of 50. Longer notes scroll.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 2 + 16);
    parts.body->addWidget(field);
    auto* no = wrappingDialogButton(parts, QStringLiteral("CANCELAR"), QStringLiteral("stopNoteCancel"));
    auto* yes = wrappingPrimaryButton(parts, QStringLiteral("GUARDAR"), QStringLiteral("stopNoteSave"));
    connect(no, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    // Lives in the coroutine, which is suspended while the dialog is open, so the handler may hold
    // a reference to it. The handler copies the text before it accepts, so the field is not needed
    // after the wait.
    QString text;
    connect(yes, &QPushButton::clicked, parts.dialog, [&text, field, dialog = parts.dialog] {
        text = field->toPlainText();
        dialog->accept();
    });
    parts.dialog->open();
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    if (!self || answer != QDialog::Accepted) co_return;
    data::Sale edited = stops_[size_t(i)];
    edited.deliveryNote = text;
    store(i, edited);
}

// Saves a new status for the whole route and then brings the page into line with it. Both the menu
// and the delivery flow come through here. The status is taken by value, so the coroutine owns its
// string.
QCoro::Task<void> RouteSheetScreen::changeStatus(QString status) {
    QPointer<RouteSheetScreen> self(this);
    auto& delivery = scope_.get<DeliveryProviders>();
    // The service works on a copy, so an exception leaves route_ and status_ as they were; after
    // success the page takes over the whole record, with whatever else the service changed in it.
    data::DeliveryRoute changed = route_;
    try {
        delivery.service().changeRouteStatus(changed, status);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    route_ = changed;
    status_ = status;
    // Follows the successful save, so a failed change does not touch the shared list of routes.
    delivery.routes.invalidate();
    // A completion charges the driver's fee.
    if (status == kRouteCompleted) scope_.get<DriverProviders>().refreshDriver(route_.driverId);
    redraw();
    snack(QStringLiteral("Estado de la hoja de ruta: ") + route_.status);
    if (!self) co_return;
}

// Offers to complete the route once no stop is pending. Failed stops count as visited: two
// delivered and one failed out of three bring up the question. An empty route or one already
// completed is not asked about. Answering "later" changes nothing, and the question returns with
// the next recorded result that leaves no stop open.
QCoro::Task<void> RouteSheetScreen::checkAllStopsDone() {
    const RouteFigures f = routeFigures(stops_);
    if (f.stops == 0 || f.pending > 0 || status_ == kRouteCompleted) co_return;
    QPointer<RouteSheetScreen> self(this);
    auto parts = app::ui::makeDialog(this, QStringLiteral("routeDoneDialog"), QStringLiteral("¡Reparto Finalizado!"), 420,
                                     QStringLiteral("flag"), kGreen);
    parts.body->addWidget(dialogText(QStringLiteral("Has visitado todas las paradas asignadas en esta hoja de ruta.\n\n"
                                                    "¿Deseas cerrar y marcar la planilla como COMPLETADA?"),
                                     parts.dialog, QStringLiteral("routeDoneText")));
    auto* later = wrappingDialogButton(parts, QStringLiteral("DESPUÉS"), QStringLiteral("routeDoneLater"));
    auto* yes = wrappingDialogButton(parts, QStringLiteral("SÍ, COMPLETAR REPARTO"), QStringLiteral("routeDoneOk"), kGreen);
    connect(later, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    parts.dialog->open();
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    if (!self || answer != QDialog::Accepted) co_return;
    // Goes through changeStatus so that saving, the list of routes and the driver's refresh are
    // handled as for the menu entry.
    co_await changeStatus(kRouteCompleted);
}

void RouteSheetScreen::callClient(int i) {
    const QString phone = stopPhone(i).value_or(QString());
    if (phone.isEmpty()) {
        snack(QStringLiteral("El cliente no tiene teléfono registrado"));
        return;
    }
    // The tel: link gets ASCII digits and the plus sign and nothing else: "+54 11 2233-4455" is
    // dialled as +541122334455.
    QString dial;
    for (const QChar c : phone)
        if ((c.isDigit() && c.unicode() < 128) || c == QLatin1Char('+')) dial += c;
    if (!opened(QUrl(QStringLiteral("tel:") + dial)))
        snack(QStringLiteral("No se pudo iniciar la llamada a ") + phone);
}

// Prepares an editable number and message and opens them in WhatsApp. It changes no sale, so it
// needs no answer to wait for and works with plain handlers instead of a coroutine.
void RouteSheetScreen::notifyClientOnTheWay(int i) {
    const QString phone = stopPhone(i).value_or(QString());
    if (phone.isEmpty()) {
        snack(QStringLiteral("El cliente no tiene teléfono registrado"));
        return;
    }
    const auto& s = stops_[size_t(i)];
    QString name = s.clientName.value_or(QString());
    // Falls back to the client record but, unlike stopName, not to the generic customer text,
    // which would read oddly in a greeting.
    if (!s.clientName && s.clientId && clients_.contains(*s.clientId)) name = clients_.value(*s.clientId).name;
    const QString message = QStringLiteral("¡Hola ") + name +
                            QStringLiteral("! Te avisamos que el chofer ya está en camino a tu domicilio con tu pedido.");
    auto parts = app::ui::makeDialog(this, QStringLiteral("notifyClientDialog"), QStringLiteral("Avisar Cliente por WhatsApp"),
                                     480, QStringLiteral("chat"), kGreen);
    parts.body->addWidget(dialogText(QStringLiteral("Número de WhatsApp (ej: 5491122334455)"), parts.dialog));
    // The suggested number can be corrected by hand. On sending it is reduced to digits but not
    // given a prefix again, so what the user types decides the country and area code.
    auto* number = new QLineEdit(whatsAppNumber(phone));
    number->setObjectName(QStringLiteral("notifyNumber"));
    parts.body->addWidget(number);
    parts.body->addWidget(dialogText(QStringLiteral("Mensaje a enviar:"), parts.dialog));
    auto* text = new QPlainTextEdit(message);
    text->setObjectName(QStringLiteral("notifyMessage"));
    text->setMaximumHeight(150);
    parts.body->addWidget(text);
    auto* cancel = wrappingDialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("notifyCancel"));
    auto* send = wrappingDialogButton(parts, QStringLiteral("Abrir en WhatsApp"), QStringLiteral("notifyOpen"), kGreen);
    connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    QPointer<QDialog> dialog(parts.dialog);
    connect(send, &QPushButton::clicked, parts.dialog, [dialog, number, text] {
        QString digits;
        for (const QChar c : number->text())
            if (c.isDigit() && c.unicode() < 128) digits += c;
        // Number and message are read before the link is opened, while both fields certainly
        // exist; the guarded pointer covers a dialog that disappears during the opening.
        const QString body = text->toPlainText();
        // With a number the link has the form base/5491122334455?text=..., without one
        // base/?text=..., which names no recipient.
        const QString link = kWhatsAppBase + (digits.isEmpty() ? QString() : QLatin1Char('/') + digits) +
                             (digits.isEmpty() ? QStringLiteral("/?text=") : QStringLiteral("?text=")) +
                             encodeUriComponent(body);
        // If nothing could open the link, the message goes to the clipboard so that the user can
        // paste it. The dialog closes in either case.
        if (!opened(QUrl(link))) {
            QApplication::clipboard()->setText(body);
            if (dialog) app::ui::showSnackBar(dialog, QStringLiteral("Copiado al portapapeles"), app::ui::SnackKind::info, 4000);
        }
        if (dialog) dialog->accept();
    });
    parts.dialog->open();
}

void RouteSheetScreen::openAddressInMaps(int i) {
    const QString address = stopAddress(i);
    // stopAddress returns its placeholder for a missing address, so that text has to be caught
    // here or Maps would search for it.
    if (address.isEmpty() || address == QStringLiteral("Sin dirección")) {
        snack(QStringLiteral("No hay dirección registrada"));
        return;
    }
    // The encoding keeps characters such as & and # in an address from ending the query early.
    opened(QUrl(kMapsBase + QStringLiteral("/search/?api=1&query=") + encodeUriComponent(address)));
}

// Offers the route in two forms: the QR code carries just the directions link, while the WhatsApp
// button sends the full text with names, amounts and notes, which ends in the same link.
void RouteSheetScreen::shareRouteOnWhatsApp() {
    const RouteShare share = routeShareText(stops_, clients_);
    if (share.stops == 0) {
        snack(QStringLiteral("No hay direcciones válidas en este reparto para armar la ruta"));
        return;
    }
    auto parts = app::ui::makeDialog(this, QStringLiteral("shareRouteDialog"), QStringLiteral("Compartir Hoja de Ruta GPS"),
                                     420, QStringLiteral("share"), kGreen);
    parts.body->addWidget(dialogText(QStringLiteral("Escanea este QR con el celular para abrir la ruta en Google Maps:"),
                                     parts.dialog));
    auto* qr = new QLabel;
    qr->setObjectName(QStringLiteral("shareRouteQr"));
    qr->setAlignment(Qt::AlignCenter);
    const QImage image = routeQrImage(share.link);
    // A null image means that the link could not be put into a code; the label then points to the
    // WhatsApp button, which works without it.
    if (image.isNull()) {
        qr->setText(QStringLiteral("La ruta es demasiado larga para un código QR. Compartila por WhatsApp."));
        qr->setWordWrap(true);
    } else {
        qr->setPixmap(QPixmap::fromImage(image));
    }
    parts.body->addWidget(qr);
    parts.body->addWidget(dialogText(QStringLiteral("O compártela directamente por WhatsApp:"), parts.dialog));
    auto* send = new app::ui::WrappingButton(QStringLiteral("Enviar a Chofer por WhatsApp"), parts.dialog);
    send->setIcon(app::ui::materialIcon(QStringLiteral("send"), Qt::white, 18));
    send->setMinimumHeight(40);
    send->setObjectName(QStringLiteral("shareRouteSend"));
    app::ui::paintButton(send, kGreen);
    // This function returns while the dialog is still open, so the handler needs its own copy of
    // the text and not a reference to the local share.
    const QString text = share.text;
    connect(send, &QPushButton::clicked, parts.dialog,
            [text] { opened(QUrl(kWhatsAppBase + QStringLiteral("/?text=") + encodeUriComponent(text))); });
    parts.body->addWidget(send);
    auto* closeButton = wrappingDialogButton(parts, QStringLiteral("CERRAR"), QStringLiteral("shareRouteClose"));
    connect(closeButton, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    // Makes the plain text and link readable from the dialog object, where they otherwise appear
    // only encoded.
    parts.dialog->setProperty("routeText", share.text);
    parts.dialog->setProperty("routeLink", share.link);
    parts.dialog->open();
}

// The constructor has already loaded and drawn the stops when the page is pushed. The page works
// on its own copy of the route, so later status changes do not reach the caller's record.
RouteSheetScreen* openRouteSheet(state::AppScope& scope, const data::DeliveryRoute& route, QWidget* from) {
    auto* page = new RouteSheetScreen(scope, route);
    pushPage(page, from);
    return page;
}

}  // namespace bk::logistics::ui
