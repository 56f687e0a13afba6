/*
 * Builds the widgets for the sales, questions, listings and accounts tabs of the Mercado Libre
 * screen and draws them from the screen's one state object. A constructor makes the lasting
 * controls and connects them to methods of the screen; a click or pull goes there, and the tabs
 * themselves only read the state. `redraw` brings the controls in line with the state, and with
 * `data` true it also throws the cards away and builds them again from the stored JSON. The
 * accounts tab has no lasting controls and rebuilds on both kinds of redraw. Card buttons carry a
 * copy of the JSON object they were drawn from, so they keep working after the state's arrays are
 * replaced.
 */
#include "marketplace/ui/meli_tabs.h"
#include "platform/core/numbers.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/controls.h"
#include "app/ui/icons.h"
#include "app/ui/plain_text.h"
#include "app/ui/progress_ring.h"
#include "app/ui/theme_style.h"
#include "marketplace/meli_view_rules.h"
#include "marketplace/ui/meli_parts.h"
#include "marketplace/ui/meli_screen.h"

namespace bk::marketplace::ui {

namespace {

using app::ui::styledLabel;

// `elide`: one line cut with an ellipsis to the width it gets; otherwise whole.
QLabel* monoLabel(const QString& text, const QString& objectName, bool elide = false) {
    QLabel* label = elide ? new app::ui::ElidedLabel(text) : app::ui::plainLabel(text);
    // Qt's default text format guesses from the content whether a string is rich text. Fixing it
    // to plain shows an id that contains markup characters exactly as it was received.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A pixel size replaces the system font's own size, so ids come out equally tall whatever
    // fixed-width font the platform supplies.
    mono.setPixelSize(12);
    label->setFont(mono);
    return label;
}

// A wrapping label of at most `lines` lines.
QLabel* clampedText(const QString& text, int lines, const QString& objectName, const QString& css = {}) {
    auto* label = app::ui::plainLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setObjectName(objectName);
    if (!css.isEmpty()) label->setStyleSheet(css);
    // The limit is a maximum height, not a cut of the string: with a line spacing of 16 and two
    // lines it is 16 * 2 + 2 = 34 pixels. Shorter text may take less; further lines are simply not
    // visible, which is why the tooltip below gets the full text.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    app::ui::setPlainToolTip(label, text);
    return label;
}

// `name()` gives the colour as #rrggbb without its alpha, so grey 0x75, 0x75, 0x75 becomes
// "font-weight: bold; color: #757575;".
QString boldColour(const QColor& color) { return QStringLiteral("font-weight: bold; color: %1;").arg(color.name()); }

// The stretch goes in first, so buttons added later gather at the right edge. The row is returned
// without a parent; the caller has to put it into its card's column with `addLayout`, which then
// takes ownership.
QHBoxLayout* actionRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addStretch(1);
    return row;
}

}  // namespace

// ------------------------------------------------------------------ base

MeliTabBase::MeliTabBase(MercadoLibreScreen& screen, const QString& name) : screen_(screen) {
    // The name is also the stem for the child names: "meliSalesTab" leads to "meliSalesTabList"
    // and "meliSalesTabCards". Changing it breaks lookups or style rules that go by those names.
    setObjectName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Insertion order sets the page numbers: the progress page is 0 and the list is 1. `showList`
    // has these numbers written in, so a page added before them would make it show the wrong one.
    pages_ = new QStackedWidget;
    pages_->addWidget(app::ui::progressPage());
    area_ = new PullArea(name + QStringLiteral("List"));
    pages_->addWidget(area_);
    column->addWidget(pages_);
    // The card holder is created here but not placed. Each tab's constructor adds it to the area's
    // column after its own fixed controls, which is how those controls stay above the cards and
    // survive a rebuild.
    cards_ = new QWidget;
    cards_->setObjectName(name + QStringLiteral("Cards"));
    cardColumn_ = new QVBoxLayout(cards_);
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    cardColumn_->setSpacing(10);
}

// Switches between the two pages without touching their content, so cards that are hidden behind
// the progress page are still there when the list returns.
void MeliTabBase::showList(bool list) { pages_->setCurrentIndex(list ? 1 : 0); }

// Empties the list of card buttons together with the column that holds them. If only the column
// were cleared, the list would grow with each rebuild and keep entries for cards that are gone.
void MeliTabBase::clearCards() {
    cardActions_.clear();
    clearColumn(cardColumn_);
}

// Used by the light redraw to lock or unlock buttons on cards that stay in place. It reaches only
// buttons registered through `cardAction` and skips null entries.
void MeliTabBase::enableCardActions(bool enabled) {
    for (const auto& button : cardActions_)
        if (button) button->setEnabled(enabled);
}

// Registers a button for `enableCardActions` and hands the same pointer back, so the call can wrap
// the creation. The reply button of a question and the unlink button of an account are not
// registered, so they are not governed by a busy flag here.
QPushButton* MeliTabBase::cardAction(QPushButton* button) {
    cardActions_.append(button);
    return button;
}

// ------------------------------------------------------------------ sales

MeliSalesTab::MeliSalesTab(MercadoLibreScreen& screen) : MeliTabBase(screen, QStringLiteral("meliSalesTab")) {
    buttonRow_ = new QWidget;
    buttonRow_->setObjectName(QStringLiteral("meliSalesButtons"));
    auto* flow = new app::ui::FlowLayout(buttonRow_, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    syncSales_ = meliFilledButton(QStringLiteral("Sincronizar ventas"), QStringLiteral("download"),
                                  QStringLiteral("meliSyncSales"));
    // The spinner sits on the sales button alone, while `salesBusy` covers both buttons. Whichever
    // sales action raised the flag, the sign of it appears here and the shipments button is just
    // disabled.
    syncSalesBusy_ = new app::ui::ButtonBusyIcon(syncSales_);
    syncShipments_ = meliFilledButton(QStringLiteral("Sincronizar envíos"), QStringLiteral("local_shipping"),
                                      QStringLiteral("meliSyncShipments"));
    // Created without text; `redraw` writes the count and decides whether the chip is visible.
    pending_ = tintedChip(QString(), hueColor(MeliHue::orange), true, QStringLiteral("meliPendingChip"));
    flow->addWidget(syncSales_);
    flow->addWidget(syncShipments_);
    flow->addWidget(pending_);
    area_->column()->addWidget(buttonRow_);
    area_->column()->addWidget(cards_);
    // The closing stretch takes up spare height, so a few cards stay at the top instead of
    // spreading over the area.
    area_->column()->addStretch(1);
    // The returned task is dropped on purpose of the call's form: a QCoro coroutine starts when
    // called and runs on without its handle. Passing `this` as context ends the connection when
    // the tab is destroyed.
    connect(syncSales_, &QPushButton::clicked, this, [this] { screen_.syncMeliSales(); });
    connect(syncShipments_, &QPushButton::clicked, this, [this] { screen_.syncMeliShipments(); });
    // Pulling uses the default `sync = false`, so it asks for the orders without requesting a
    // sync.
    connect(area_, &PullArea::pulled, this, [this] { screen_.loadMeliOrders(); });
}

// Updates the lasting controls on each call, then either adjusts the existing card buttons or
// rebuilds the cards. Whether a card has buttons at all is decided when it is built, so a change
// in the manage permission needs a call with `data` true.
void MeliSalesTab::redraw(bool data) {
    const auto& s = screen_.state();
    const bool manage = screen_.canManage();
    // The progress page covers the list only during a load before orders have ever been loaded. On
    // a later reload `ordersLoaded` is already true, so the old cards stay in view.
    showList(!(s.loadingOrders && !s.ordersLoaded));
    // Redraws come more often than the flag changes. Checking `isBusy` first means the animation
    // is started or stopped only on a change, not restarted by each redraw.
    if (s.salesBusy && !syncSalesBusy_->isBusy()) syncSalesBusy_->start();
    if (!s.salesBusy && syncSalesBusy_->isBusy()) syncSalesBusy_->stop();
    syncSales_->setEnabled(manage && !s.salesBusy);
    syncShipments_->setEnabled(manage && !s.salesBusy);
    pending_->setVisible(s.pendingOrderCount > 0);
    pending_->setText(QStringLiteral("%1 pendiente(s)").arg(s.pendingOrderCount));
    // The light path keeps the cards and changes only their buttons, which avoids the cost of a
    // rebuild when nothing but a busy flag has moved.
    if (!data) {
        enableCardActions(!s.salesBusy);
        return;
    }
    clearCards();
    // "Not loaded yet" and "loaded but empty" are separate cases: the first invites the user to
    // sync, the second says that there are no orders.
    if (!s.ordersLoaded) {
        cardColumn_->addWidget(hintCard(QStringLiteral("receipt_long"),
                                        QStringLiteral("Tocá \"Sincronizar ventas\" para traer tus órdenes de Mercado "
                                                       "Libre y registrarlas como ventas del POS (descuenta stock y "
                                                       "factura por ARCA)."),
                                        QStringLiteral("meliOrdersHint")));
    } else if (s.orders.isEmpty()) {
        cardColumn_->addWidget(hintCard(QStringLiteral("receipt_long"),
                                        QStringLiteral("Todavía no hay órdenes de Mercado Libre. Cuando alguien "
                                                       "compre, la orden aparecerá acá para registrarla como venta."),
                                        QStringLiteral("meliOrdersEmpty")));
    } else {
        // Cards follow the order of the array. An entry that is not a JSON object becomes an empty
        // object and still gets a card, made of the fallback texts.
        for (const QJsonValue& order : s.orders) cardColumn_->addWidget(orderCard(order.toObject()));
    }
}

// Turns one order into a card in four steps: status row, facts, optional item and error lines, and
// actions. `orderCardView` reads the order's fields; the shipment comes from the state's separate
// table, so a card shows shipment data only if that table was filled before the rebuild.
QWidget* MeliSalesTab::orderCard(const QJsonObject& order) {
    const auto& s = screen_.state();
    const OrderCardView v = orderCardView(order);
    // Looks up the shipment without inserting, as `constFind` leaves the table untouched. No match
    // is a normal case and decides below between offering to create a shipment and offering its
    // label.
    const auto shipmentIt = s.shipmentsByOrderId.constFind(v.shipmentKey);
    const std::optional<QJsonObject> shipment =
        shipmentIt == s.shipmentsByOrderId.constEnd() ? std::nullopt : std::optional<QJsonObject>(*shipmentIt);

    QVBoxLayout* column = nullptr;
    QFrame* card = meliCard(nullptr, &column, QStringLiteral("meliOrderCard"));
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(tintedChip(v.status, hueColor(orderStatusHue(v.status)), false, QStringLiteral("meliOrderStatus")));
    top->addWidget(v.processed ? tintedChip(QStringLiteral("Venta registrada"), hueColor(MeliHue::darkGreen), true,
                                            QStringLiteral("meliOrderProcessed"))
                               : tintedChip(QStringLiteral("Pendiente"), hueColor(MeliHue::darkOrange), true,
                                            QStringLiteral("meliOrderProcessed")));
    top->addStretch(1);
    top->addWidget(monoLabel(v.idText, QStringLiteral("meliOrderId")));
    column->addLayout(top);

    auto* facts = new QWidget;
    auto* flow = new app::ui::FlowLayout(facts, 14);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(styledLabel(QStringLiteral("Comprador: ") + v.buyer));
    // A missing total is shown as a dash, so it can't be mistaken for an order of zero. Fees and
    // shipping cost are treated differently: missing, zero or negative values leave their label
    // out.
    flow->addWidget(styledLabel(QStringLiteral("Total: ") + (v.total ? meliMoney(*v.total) : QStringLiteral("—")),
                                QStringLiteral("font-weight: bold;"), QStringLiteral("meliOrderTotal")));
    if (v.fees && *v.fees > 0)
        flow->addWidget(styledLabel(QStringLiteral("Comisión MELI: ") + meliMoney(*v.fees),
                                    QStringLiteral("color: %1;").arg(hueColor(MeliHue::red).name())));
    // This is the shipping amount of the order. The label built from `shipment` below starts with
    // the same word but shows the delivery status, so one card can carry both.
    if (v.shipping && *v.shipping > 0) flow->addWidget(styledLabel(QStringLiteral("Envío: ") + meliMoney(*v.shipping)));
    if (!v.date.isEmpty()) flow->addWidget(styledLabel(QStringLiteral("Fecha: ") + v.date));
    if (shipment) {
        const QString status = jsonText(shipment->value(QLatin1String("status"))).value_or(QStringLiteral("—"));
        // The tracking number is added only if there is one: status "shipped" with number "AB1"
        // reads "Envío: shipped · AB1", and without it just "Envío: shipped". The colour is chosen
        // from the status alone, not from the joined line.
        QString line = QStringLiteral("Envío: ") + status;
        const QString tracking = jsonText(shipment->value(QLatin1String("tracking_number"))).value_or(QString());
        if (!tracking.isEmpty()) line += QStringLiteral(" · ") + tracking;
        flow->addWidget(styledLabel(line, boldColour(hueColor(shipmentStatusHue(status))), QStringLiteral("meliShipment")));
        const QString receiver = jsonText(shipment->value(QLatin1String("receiver"))).value_or(QString());
        if (!receiver.isEmpty()) flow->addWidget(styledLabel(QStringLiteral("Destino: ") + receiver));
    }
    column->addWidget(facts);
    // Items are joined into one text and limited to two lines, so an order with many items doesn't
    // stretch the card; the tooltip holds the complete list.
    if (!v.itemLines.isEmpty())
        column->addWidget(clampedText(v.itemLines.join(QStringLiteral(" · ")), 2, QStringLiteral("meliOrderItems"),
                                      QStringLiteral("color: #757575;")));
    // An error is shown only while the order is unprocessed. Once the sale is registered, an error
    // left over from an earlier attempt no longer appears.
    if (!v.processed && v.lastError && !v.lastError->isEmpty())
        column->addWidget(errorBox(*v.lastError, QStringLiteral("meliOrderError")));
    // Cancelled orders get no actions, even for a user who may manage. The comparison is exact, so
    // it relies on the view giving the status in lower case.
    if (screen_.canManage() && v.status != QLatin1String("cancelled")) {
        QHBoxLayout* actions = actionRow();
        if (!shipment) {
            auto* create = cardAction(
                meliTextButton(QStringLiteral("Crear envío"), QStringLiteral("local_shipping"), QStringLiteral("meliCreateShipment")));
            // The order is captured by value because the parameter is a reference that may be gone
            // by the time of the click.
            connect(create, &QPushButton::clicked, this, [this, order] { screen_.prepareMeliShipment(order); });
            actions->addWidget(create);
        } else {
            // A copy taken out of the optional for the click handler. It holds the shipment as it
            // was when the card was drawn, so a later status arrives only with new cards.
            const QJsonObject found = *shipment;
            auto* label = cardAction(
                meliTextButton(QStringLiteral("Etiqueta"), QStringLiteral("picture_as_pdf"), QStringLiteral("meliLabel")));
            connect(label, &QPushButton::clicked, this, [this, found] { screen_.showShipmentLabel(found); });
            actions->addWidget(label);
            auto* refresh = cardAction(meliTextButton(QStringLiteral("Actualizar estado"), QStringLiteral("refresh"),
                                                      QStringLiteral("meliRefreshShipment")));
            // Takes no shipment: it starts the same general sync as the button at the top of the
            // tab, not an update of this one card.
            connect(refresh, &QPushButton::clicked, this, [this] { screen_.syncMeliShipments(); });
            actions->addWidget(refresh);
        }
        // Cards can be built while a sales action is running, and new buttons start enabled. The
        // rebuild path of `redraw` doesn't call `enableCardActions`, so without this loop they
        // could be clicked during that action. It also runs over buttons of earlier cards, which
        // get the same value again.
        for (const auto& b : cardActions_)
            if (b) b->setEnabled(!s.salesBusy);
        column->addLayout(actions);
    }
    return card;
}

// ------------------------------------------------------------------ questions

MeliQuestionsTab::MeliQuestionsTab(MercadoLibreScreen& screen)
    : MeliTabBase(screen, QStringLiteral("meliQuestionsTab")) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Has no text until the first `redraw`, which writes the unanswered count into it.
    unanswered_ = choiceChip(QString(), QStringLiteral("meliFilterUnanswered"));
    all_ = choiceChip(QStringLiteral("Todas"), QStringLiteral("meliFilterAll"));
    row->addWidget(unanswered_);
    row->addWidget(all_);
    row->addStretch(1);
    sync_ = meliFilledButton(QStringLiteral("Sincronizar"), QStringLiteral("sync"), QStringLiteral("meliSyncQuestions"));
    syncBusy_ = new app::ui::ButtonBusyIcon(sync_);
    row->addWidget(sync_);
    area_->column()->addLayout(row);
    area_->column()->addWidget(cards_);
    area_->column()->addStretch(1);
    connect(unanswered_, &QPushButton::clicked, this,
            [this] { screen_.setQuestionFilter(QStringLiteral("UNANSWERED")); });
    connect(all_, &QPushButton::clicked, this, [this] { screen_.setQuestionFilter(QString()); });
    // The button passes `true` to request a sync, while the pull gesture below uses the default
    // `false` and only loads.
    connect(sync_, &QPushButton::clicked, this, [this] { screen_.loadMeliQuestions(true); });
    connect(area_, &PullArea::pulled, this, [this] { screen_.loadMeliQuestions(); });
}

// Sets filter chips, sync button and, with `data`, the cards. There is no call to
// `enableCardActions` on the light path, since question cards register no buttons.
void MeliQuestionsTab::redraw(bool data) {
    const auto& s = screen_.state();
    showList(!(s.loadingQuestions && !s.questionsLoaded));
    unanswered_->setText(QStringLiteral("Sin responder (%1)").arg(s.unansweredCount));
    // The checked state is set from `questionFilter` on each redraw, so the chips show the filter
    // in the state rather than the last click. A filter value other than the two offered leaves
    // both unchecked.
    unanswered_->setChecked(s.questionFilter == QLatin1String("UNANSWERED"));
    all_->setChecked(s.questionFilter.isEmpty());
    if (s.syncingQuestions && !syncBusy_->isBusy()) syncBusy_->start();
    if (!s.syncingQuestions && syncBusy_->isBusy()) syncBusy_->stop();
    // Only a running sync disables this button; the manage permission isn't consulted, in contrast
    // to the sync buttons for sales.
    sync_->setEnabled(!s.syncingQuestions);
    if (!data) return;
    clearCards();
    // One hint serves both an empty result and questions that haven't been loaded, so
    // `questionsLoaded` matters here only for the progress page.
    if (s.questions.isEmpty()) {
        cardColumn_->addWidget(hintCard(QStringLiteral("forum"),
                                        QStringLiteral("No hay preguntas con este filtro. Tocá \"Sincronizar\" para "
                                                       "traer las que ya existen en Mercado Libre."),
                                        QStringLiteral("meliQuestionsEmpty")));
        return;
    }
    for (const QJsonValue& q : s.questions) cardColumn_->addWidget(questionCard(q.toObject()));
}

// Shows status, item, date and text, then either the answer or a reply button. The two exclude
// each other, as the answer box requires a status other than UNANSWERED and the button requires
// exactly that one.
QWidget* MeliQuestionsTab::questionCard(const QJsonObject& question) {
    // A question without a status counts as unanswered, so it gets the orange chip and can be
    // replied to.
    const QString status = jsonText(question.value(QLatin1String("status"))).value_or(QStringLiteral("UNANSWERED"));
    const bool unanswered = status == QLatin1String("UNANSWERED");
    // UNANSWERED is orange and ANSWERED is green. Other statuses fall to blue-grey, and the chip
    // then shows the status text as received, so a new kind of status is still visible.
    const MeliHue hue = unanswered                               ? MeliHue::orange
                        : status == QLatin1String("ANSWERED") ? MeliHue::green
                                                                 : MeliHue::blueGrey;
    QVBoxLayout* column = nullptr;
    QFrame* card = meliCard(nullptr, &column, QStringLiteral("meliQuestionCard"));
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(tintedChip(unanswered ? QStringLiteral("Sin responder") : status, hueColor(hue), false,
                              QStringLiteral("meliQuestionStatus")));
    // The item id takes the spare width and is elided when it doesn't fit, which leaves room for
    // the date at the right.
    top->addWidget(monoLabel(jsonText(question.value(QLatin1String("item_id"))).value_or(QStringLiteral("—")),
                             QStringLiteral("meliQuestionItem"), true),
                   1);
    auto* date = mutedLabel(questionDateText(question.value(QLatin1String("date_created"))),
                            QStringLiteral("meliQuestionDate"));
    // Keeps the date on one line; the item id beside it is the part that gives way in a narrow
    // window.
    date->setWordWrap(false);
    top->addWidget(date);
    column->addLayout(top);
    column->addWidget(app::ui::plainText(jsonText(question.value(QLatin1String("question_text"))).value_or(QString()),
                                         card, QStringLiteral("meliQuestionText")));
    const QString answer = jsonText(question.value(QLatin1String("answer_text"))).value_or(QString());
    // Both conditions matter: an answer text on a question still marked unanswered is not shown,
    // and a closed question without an answer gets no empty box.
    if (!unanswered && !answer.isEmpty()) {
        const QColor green = hueColor(MeliHue::green);
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("meliAnswerBox"));
        // The rule names the object because QLabel derives from QFrame: a rule for QFrame alone
        // would also draw the border around the icon label inside the box.
        box->setStyleSheet(QStringLiteral("QFrame#meliAnswerBox { background: %1; border: 1px solid %2; "
                                          "border-radius: 8px; }")
                               .arg(app::ui::cssRgba(green, 24), green.name()));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 8, 10, 8);
        auto* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("check_circle"), green, 18));
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(app::ui::plainText(answer, box, QStringLiteral("meliAnswerText")), 1);
        column->addWidget(box);
    }
    if (unanswered && screen_.canManage()) {
        QHBoxLayout* actions = actionRow();
        auto* reply = meliTextButton(QStringLiteral("Responder"), QStringLiteral("reply"), QStringLiteral("meliReply"));
        // Captures the whole question, so the reply goes to the one drawn on this card even if the
        // list is reloaded or filtered before the click.
        connect(reply, &QPushButton::clicked, this, [this, question] { screen_.replyToMeliQuestion(question); });
        actions->addWidget(reply);
        column->addLayout(actions);
    }
    return card;
}

// ------------------------------------------------------------------ listings

MeliListingsTab::MeliListingsTab(MercadoLibreScreen& screen) : MeliTabBase(screen, QStringLiteral("meliListingsTab")) {
    auto* row = new QHBoxLayout;
    publish_ = meliFilledButton(QStringLiteral("Publicar"), QStringLiteral("publish"), QStringLiteral("meliPublish"));
    row->addWidget(publish_);
    row->addStretch(1);
    refresh_ = meliFilledButton(QStringLiteral("Actualizar"), QStringLiteral("refresh"), QStringLiteral("meliRefreshListings"));
    // Bound to the refresh button and driven by `loadingListings`. Actions on a listing run under
    // `listingBusy`, which has no spinner in this tab and shows only as disabled buttons.
    refreshBusy_ = new app::ui::ButtonBusyIcon(refresh_);
    row->addWidget(refresh_);
    area_->column()->addLayout(row);
    area_->column()->addWidget(cards_);
    area_->column()->addStretch(1);
    connect(publish_, &QPushButton::clicked, this, [this] { screen_.openMeliPublishDialog(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { screen_.loadMeliListings(); });
    connect(area_, &PullArea::pulled, this, [this] { screen_.loadMeliListings(); });
}

// Works with two independent flags: `loadingListings` governs the refresh button, `listingBusy`
// governs publishing and the card buttons. A reload therefore doesn't lock the cards, and a
// listing action doesn't lock the refresh.
void MeliListingsTab::redraw(bool data) {
    const auto& s = screen_.state();
    showList(!(s.loadingListings && !s.listingsLoaded));
    publish_->setEnabled(screen_.canManage() && !s.listingBusy);
    if (s.loadingListings && !refreshBusy_->isBusy()) refreshBusy_->start();
    if (!s.loadingListings && refreshBusy_->isBusy()) refreshBusy_->stop();
    refresh_->setEnabled(!s.loadingListings);
    if (!data) {
        enableCardActions(!s.listingBusy);
        return;
    }
    clearCards();
    // Keeps "never loaded" apart from "loaded and empty", so a user who has listings isn't told
    // that nothing was published before the first load.
    if (!s.listingsLoaded) {
        cardColumn_->addWidget(hintCard(QStringLiteral("storefront"),
                                        QStringLiteral("Tocá \"Actualizar\" para cargar tus publicaciones en Mercado Libre."),
                                        QStringLiteral("meliListingsHint")));
    } else if (s.listings.isEmpty()) {
        cardColumn_->addWidget(hintCard(QStringLiteral("storefront"),
                                        QStringLiteral("Todavía no publicaste productos. Tocá \"Publicar\" para crear "
                                                       "tu primer anuncio desde el catálogo del ERP."),
                                        QStringLiteral("meliListingsEmpty")));
    } else {
        for (const QJsonValue& l : s.listings) cardColumn_->addWidget(listingCard(l.toObject()));
    }
}

// Builds the card from the view made by `listingCardView`, while the buttons hand the raw listing
// object to the screen. A field missing from the view is thus still available to the action.
QWidget* MeliListingsTab::listingCard(const QJsonObject& listing) {
    const ListingCardView v = listingCardView(listing);
    QVBoxLayout* column = nullptr;
    QFrame* card = meliCard(nullptr, &column, QStringLiteral("meliListingCard"));
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // Top alignment keeps the chip, and the id on the far side, level with the first line of a
    // title that wraps to two.
    top->addWidget(tintedChip(v.status, hueColor(listingStatusHue(v.status)), false, QStringLiteral("meliListingStatus")),
                   0, Qt::AlignTop);
    top->addWidget(clampedText(v.title, 2, QStringLiteral("meliListingTitle"), QStringLiteral("font-weight: bold;")), 1);
    top->addWidget(monoLabel(v.itemId.value_or(QStringLiteral("—")), QStringLiteral("meliListingId")), 0, Qt::AlignTop);
    column->addLayout(top);

    auto* facts = new QWidget;
    auto* flow = new app::ui::FlowLayout(facts, 14);
    flow->setContentsMargins(0, 0, 0, 0);
    // Bold dark orange marks a price or stock that the view flags as differing. The two flags are
    // applied separately, so one can be marked while the other stays plain.
    const QString differs = boldColour(hueColor(MeliHue::darkOrange));
    flow->addWidget(styledLabel(v.priceText(), v.priceDiffers ? differs : QString(), QStringLiteral("meliListingPrice")));
    flow->addWidget(styledLabel(v.stockText(), v.stockDiffers ? differs : QString(), QStringLiteral("meliListingStock")));
    if (!v.account.isEmpty()) flow->addWidget(styledLabel(QStringLiteral("Cuenta: ") + v.account));
    column->addWidget(facts);
    // Shown for a listing in whatever status, unlike the order card, which hides its error after
    // processing.
    if (v.lastError && !v.lastError->isEmpty()) column->addWidget(errorBox(*v.lastError, QStringLiteral("meliListingError")));
    if (screen_.canManage()) {
        const bool busy = screen_.state().listingBusy;
        QHBoxLayout* actions = actionRow();
        // Offered even for a closed listing; only the pause and archive buttons below depend on
        // the status.
        auto* push = cardAction(
            meliTextButton(QStringLiteral("Actualizar"), QStringLiteral("publish"), QStringLiteral("meliListingPush")));
        connect(push, &QPushButton::clicked, this, [this, listing] { screen_.pushListingPriceStock(listing); });
        actions->addWidget(push);
        if (v.status != QLatin1String("CLOSED")) {
            // Only PAUSED turns the button into "Activar". Other statuses short of CLOSED show
            // "Pausar", including ones this code has no name for.
            const bool paused = v.status == QLatin1String("PAUSED");
            auto* toggle = cardAction(meliTextButton(paused ? QStringLiteral("Activar") : QStringLiteral("Pausar"),
                                                     paused ? QStringLiteral("play_arrow") : QStringLiteral("pause"),
                                                     QStringLiteral("meliListingToggle")));
            // No direction is passed along: label and icon are chosen here, while the screen
            // receives just the listing. The two must agree on how a paused listing is recognised.
            connect(toggle, &QPushButton::clicked, this, [this, listing] { screen_.toggleListingPaused(listing); });
            actions->addWidget(toggle);
            auto* archive = cardAction(meliTextButton(QStringLiteral("Despublicar"), QStringLiteral("delete"),
                                                      QStringLiteral("meliListingArchive"), hueColor(MeliHue::red)));
            connect(archive, &QPushButton::clicked, this, [this, listing] { screen_.archiveListing(listing); });
            actions->addWidget(archive);
        }
        // Applies the busy flag to freshly made buttons, as a rebuild returns from `redraw`
        // without passing through `enableCardActions`.
        for (const auto& b : cardActions_)
            if (b) b->setEnabled(!busy);
        column->addLayout(actions);
    }
    return card;
}

// ------------------------------------------------------------------ accounts

MeliAccountsTab::MeliAccountsTab(MercadoLibreScreen& screen) : MeliTabBase(screen, QStringLiteral("meliAccountsTab")) {
    // Nothing but the card holder is placed here, since even the link button depends on the status
    // and is made anew in `redraw`.
    area_->column()->addWidget(cards_);
    area_->column()->addStretch(1);
    connect(area_, &PullArea::pulled, this, [this] { screen_.loadMeliStatus(); });
}

// Ignores its argument and rebuilds the whole page: server state, link button, accounts and
// explanation. Changes to `linkingAccount` thus reach the button through a new button, not through
// an update of the old one.
void MeliAccountsTab::redraw(bool) {
    const auto& s = screen_.state();
    showList(true);
    clearCards();
    // The old link button belonged to the cards just cleared, so the pointer is reset before
    // anything can use it. It is set again only if the user may manage; otherwise it stays null,
    // and code that reads it has to allow for that.
    link_ = nullptr;
    const QJsonObject status = s.meliStatus.value_or(QJsonObject());
    // Only a JSON `true` counts. A missing field, the number 1 or the string "true" all compare
    // unequal and give false.
    const bool configured = status.value(QLatin1String("app_configured")) == QJsonValue(true);

    QVBoxLayout* serverColumn = nullptr;
    QFrame* server = meliCard(nullptr, &serverColumn, QStringLiteral("meliServerCard"));
    auto* serverRow = new QHBoxLayout;
    auto* serverIcon = new QLabel;
    const QColor serverColour = hueColor(configured ? MeliHue::green : MeliHue::red);
    serverIcon->setPixmap(
        app::ui::materialPixmap(configured ? QStringLiteral("check_circle") : QStringLiteral("error"), serverColour, 24));
    serverRow->addWidget(serverIcon);
    serverRow->addWidget(styledLabel(configured ? QStringLiteral("Servidor configurado") : QStringLiteral("Servidor sin configurar"),
                                     boldColour(serverColour), QStringLiteral("meliServerState")),
                         1);
    serverColumn->addLayout(serverRow);
    if (!configured)
        serverColumn->addWidget(mutedLabel(QStringLiteral("Falta completar MELI_APP_ID / MELI_APP_SECRET / MELI_ENCRYPT_KEY "
                                                          "en el archivo de entorno del servidor. Consultá el plan de "
                                                          "integración."),
                                           QStringLiteral("meliServerHint")));
    cardColumn_->addWidget(server);

    if (screen_.canManage()) {
        auto* link = meliFilledButton(s.linkingAccount ? QStringLiteral("Esperando autorización...")
                                                       : QStringLiteral("Vincular cuenta de Mercado Libre"),
                                      QStringLiteral("add_link"), QStringLiteral("meliLinkAccount"));
        // The button is new on each redraw, so its busy icon is started directly, with no `isBusy`
        // check as in the other tabs.
        if (s.linkingAccount) (new app::ui::ButtonBusyIcon(link))->start();
        // Linking needs a configured server, and the button stays locked while an authorisation is
        // pending, so a second one can't be started from it.
        link->setEnabled(configured && !s.linkingAccount);
        connect(link, &QPushButton::clicked, this, [this] { screen_.startMeliLinking(); });
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(link);
        line->addStretch(1);
        cardColumn_->addWidget(row);
        link_ = link;
    }

    auto* heading = new QLabel(QStringLiteral("Cuentas vinculadas"));
    heading->setProperty(app::ui::kRoleProperty, QStringLiteral("heading"));
    cardColumn_->addWidget(heading);
    // A missing or wrongly typed field gives an empty array, which leads to the hint below and to
    // no account cards.
    const QJsonArray connections = status.value(QLatin1String("connections")).toArray();
    if (connections.isEmpty())
        cardColumn_->addWidget(hintCard(QStringLiteral("storefront"),
                                        QStringLiteral("No hay cuentas vinculadas. Vinculá tu cuenta de vendedor para "
                                                       "recibir consultas y sincronizar publicaciones y ventas."),
                                        QStringLiteral("meliAccountsEmpty")));
    for (const QJsonValue& c : connections) cardColumn_->addWidget(accountCard(c.toObject()));

    QVBoxLayout* howColumn = nullptr;
    QFrame* how = meliCard(nullptr, &howColumn, QStringLiteral("meliHowItWorks"));
    auto* howTitle = new QLabel(QStringLiteral("Cómo funciona"));
    howTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    howColumn->addWidget(howTitle);
    howColumn->addWidget(mutedLabel(
        QStringLiteral("• El ERP abre la autorización en tu navegador y el servidor guarda los tokens cifrados (nunca "
                       "en la computadora).\n• Las consultas, publicaciones y ventas llegan por webhook y se procesan "
                       "con un cron en el servidor.\n• El inventario local es la fuente de verdad: el stock y precios "
                       "se publican hacia Mercado Libre.")));
    const QString webhook = jsonText(status.value(QLatin1String("webhook_url"))).value_or(QString());
    // The address block appears only if the status carries one; the explanation above it is shown
    // either way.
    if (!webhook.isEmpty()) {
        howColumn->addWidget(styledLabel(QStringLiteral("Webhook registrado en MELI:"), QStringLiteral("font-weight: bold;")));
        auto* address = app::ui::plainLabel(webhook);
        address->setObjectName(QStringLiteral("meliWebhook"));
        address->setTextFormat(Qt::PlainText);
        address->setWordWrap(true);
        // Lets the user select the address with the mouse and copy it, which a label doesn't allow
        // by default.
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        howColumn->addWidget(address);
    }
    cardColumn_->addWidget(how);
}

// Draws one linked account from its raw JSON, with a fallback for each missing text. Unlike orders
// and listings there is no view object in between, so field names and defaults are set right here.
QWidget* MeliAccountsTab::accountCard(const QJsonObject& connection) {
    QVBoxLayout* column = nullptr;
    QFrame* card = meliCard(nullptr, &column, QStringLiteral("meliAccountCard"));
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* person = new QLabel;
    person->setPixmap(app::ui::materialPixmap(QStringLiteral("person"), QColor(0x75, 0x75, 0x75), 22));
    top->addWidget(person);
    auto* name = app::ui::styledElided(
        jsonText(connection.value(QLatin1String("nickname"))).value_or(QStringLiteral("Cuenta sin nombre")),
        QStringLiteral("font-weight: bold;"), QStringLiteral("meliAccountName"));
    top->addWidget(name, 1);
    // An account without a status is displayed as ACTIVE, and the chip's colour is picked from
    // that fallback too.
    const QString state = jsonText(connection.value(QLatin1String("status"))).value_or(QStringLiteral("ACTIVE"));
    top->addWidget(tintedChip(state, hueColor(connectionStatusHue(state)), false, QStringLiteral("meliAccountStatus")));
    column->addLayout(top);

    auto* facts = new QWidget;
    auto* flow = new app::ui::FlowLayout(facts, 14);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(styledLabel(QStringLiteral("Sitio: ") +
                                jsonText(connection.value(QLatin1String("site_id"))).value_or(QStringLiteral("-"))));
    flow->addWidget(styledLabel(QStringLiteral("Seller ID: ") +
                                jsonText(connection.value(QLatin1String("meli_user_id"))).value_or(QStringLiteral("-"))));
    // The token counts as valid only for a JSON `true`; a missing field reads "vencido".
    flow->addWidget(styledLabel(QStringLiteral("Access token: ") +
                                (connection.value(QLatin1String("token_valid")) == QJsonValue(true) ? QStringLiteral("vigente")
                                                                                                    : QStringLiteral("vencido"))));
    // Without a usable number the whole line is left out, warning included, so no made-up count of
    // days is shown.
    if (const auto days = jsonDecimal(connection.value(QLatin1String("refresh_days_left")))) {
        // The warning follows the flag in the data and isn't worked out from the number of days,
        // so no threshold lives here.
        const bool warn = connection.value(QLatin1String("refresh_warning")) == QJsonValue(true);
        // Part days are cut off towards zero: 12.9 shows as 12 and 0.6 as 0. If the conversion to
        // a whole number yields nothing, 0 is shown.
        flow->addWidget(styledLabel(QStringLiteral("Refresh token: ") + QString::number(checkedInt64(std::trunc(*days)).value_or(0)) +
                                        (warn ? QStringLiteral(" días (re-vincular pronto)") : QStringLiteral(" días")),
                                    warn ? boldColour(hueColor(MeliHue::orange)) : QString(),
                                    QStringLiteral("meliRefreshToken")));
    }
    column->addWidget(facts);
    if (const auto error = jsonText(connection.value(QLatin1String("last_error"))))
        column->addWidget(clampedText(QStringLiteral("Último error: ") + *error, 2, QStringLiteral("meliAccountError"),
                                      QStringLiteral("color: %1;").arg(hueColor(MeliHue::red).name())));
    if (screen_.canManage()) {
        QHBoxLayout* actions = actionRow();
        auto* unlink = meliTextButton(QStringLiteral("Desvincular"), QStringLiteral("link_off"),
                                      QStringLiteral("meliDisconnect"), hueColor(MeliHue::red));
        // The copy of the connection tells the screen which account is meant; with several linked
        // accounts, each button keeps its own.
        connect(unlink, &QPushButton::clicked, this, [this, connection] { screen_.confirmMeliDisconnect(connection); });
        actions->addWidget(unlink);
        column->addLayout(actions);
    }
    return card;
}

}  // namespace bk::marketplace::ui
