/*
 * Lists the sales handed to outside carriers as painted cards and edits one of them in a dialog.
 * The tab follows the shared shipments provider: each change is read again in refresh(), and a
 * click opens the dialog on a copy of the sale at that row. Saving gives the delivery service both
 * the edited sale and the one first loaded, then invalidates the provider, so the list is renewed
 * through the provider's signal and not by the dialog. Row numbers in the model and positions in
 * shipments_ have to match, so refresh() replaces both together.
 */
#include "logistics/ui/external_shipments.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/plain_text.h"
#include "documents/sale_document_data.h"
#include "logistics/delivery_service.h"
#include "logistics/shipping_api_service.h"
#include "logistics/ui/logistics_parts.h"
#include "platform/core/errors.h"

namespace bk::logistics::ui {

namespace {

// Both texts are compared and stored as well as shown. kPendiente also stands in for a missing
// status or tracking number, and kCobrado is what opens the payment method row.
const QString kPendiente = QStringLiteral("Pendiente");
const QString kCobrado = QStringLiteral("Cobrado");

// Pads with a zero up to two places, so 7 gives "07"; a longer number is not cut.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Converts to local time first, then joins the parts by hand, for example 05/03/2024 09:07, so the
// result does not follow the system's locale.
QString dayAndTime(Instant when) {
    const QDateTime t = when.toLocal();
    const QDate d = t.date();
    return twoDigits(d.day()) + QLatin1Char('/') + twoDigits(d.month()) + QLatin1Char('/') +
           QString::number(d.year()) + QLatin1Char(' ') + twoDigits(t.time().hour()) + QLatin1Char(':') +
           twoDigits(t.time().minute());
}

// A missing text and an empty one both give the fallback. Blanks count as content, as nothing is
// trimmed here.
QString orEmpty(const std::optional<QString>& text, const QString& fallback) {
    return text && !text->isEmpty() ? *text : fallback;
}

// Maps a sale to the generic card of the shared list. A missing status is coloured as an empty
// text, which ends in the same orange as "Pendiente", so the colour agrees with the status text on
// the card.
CardRow shipmentCard(const data::Sale& s) {
    CardRow row;
    row.key = s.id;
    row.leadIcon = QStringLiteral("local_post_office");
    row.leadColor = shipmentStatusColor(s.shippingStatus.value_or(QString()));
    row.title = s.shippingProvider.value_or(QString()) + QStringLiteral(" - ") +
                orEmpty(s.clientName, QStringLiteral("Consumidor Final"));
    row.lines << QStringLiteral("Venta ") + documents::heldNumberText(s) + QStringLiteral(" | ") + dayAndTime(s.date)
              << QStringLiteral("Tracking: ") + orEmpty(s.trackingNumber, kPendiente) + QStringLiteral(" | Estado: ") +
                     orEmpty(s.shippingStatus, kPendiente);
    if (s.isCashOnDelivery) row.alertLine = QStringLiteral("CONTRA REEMBOLSO (COD)");
    row.trailingIcon = QStringLiteral("edit");
    return row;
}

QLabel* caption(const QString& text) {
    auto* l = app::ui::plainLabel(text);
    l->setStyleSheet(QStringLiteral("font-size:12px;"));
    return l;
}

// Selects `text` when it is a choice, nothing otherwise.
void choose(QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); }

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference can be
// kept. It reuses the two constants so that the choices and the comparisons cannot drift apart.
const QStringList& shipmentStatuses() {
    static const QStringList list = {kPendiente, QStringLiteral("Enviado"), QStringLiteral("Entregado"),
                                     QStringLiteral("Cancelado"), kCobrado};
    return list;
}

// The dialog preselects "Efectivo" for a sale without a payment method, so that entry has to keep
// its exact spelling.
const QStringList& collectionMethods() {
    static const QStringList list = {QStringLiteral("Efectivo"), QStringLiteral("Transferencia"),
                                     QStringLiteral("Tarjeta Débito"), QStringLiteral("Tarjeta Crédito")};
    return list;
}

// Compares the exact text, case included. "Pendiente", "Cobrado", an empty text and an unknown
// status all get the last colour, orange.
QColor shipmentStatusColor(const QString& status) {
    if (status == QStringLiteral("Cancelado")) return QColor(0xF4, 0x43, 0x36);
    if (status == QStringLiteral("Entregado")) return QColor(0x4C, 0xAF, 0x50);
    if (status == QStringLiteral("Enviado")) return QColor(0x21, 0x96, 0xF3);
    return QColor(0xFF, 0x98, 0x00);
}

// The first occurrence of a name fixes its place. Accounts "Andreani" and "Norte" with the sale
// carrier "Manual" give Andreani, Norte, Correo Argentino, Manual.
QStringList shipmentCarrierChoices(const QStringList& accountNames, const QString& saleCarrier) {
    QStringList out;
    auto add = [&out](const QString& name) {
        if (!out.contains(name)) out << name;
    };
    for (const auto& n : accountNames) add(n);
    for (const auto& n : {QStringLiteral("Correo Argentino"), QStringLiteral("Andreani"), QStringLiteral("Manual")})
        add(n);
    // Without this the dialog could not select a carrier that is neither an account nor built in.
    add(saleCarrier);
    return out;
}

// ------------------------------------------------------------------ tab

ExternalShipmentsTab::ExternalShipmentsTab(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("externalShipmentsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget;
    // refresh() selects this page by the number 0, so it has to be added first.
    pages_->addWidget(app::ui::progressPage());
    message_ = centredText(QStringLiteral("shipmentsMessage"));
    pages_->addWidget(message_);
    model_ = new CardListModel(this);
    auto* cards = cardList(model_, QStringLiteral("shipmentsList"));
    // Replaces the margins cardList() set: still 12 px above, but 72 px below.
    cards->setViewportMargins(0, 12, 0, 72);
    list_ = cards;
    pages_->addWidget(list_);
    column->addWidget(pages_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { openShipment(index.row()); });
    connect(&scope_.get<DeliveryProviders>().shipments, &state::Provider::changed, this,
            &ExternalShipmentsTab::refresh);
    refresh();
}

// Loading and error return before shipments_ is touched, so the last good list stays in memory
// behind them.
void ExternalShipmentsTab::refresh() {
    const auto& value = scope_.get<DeliveryProviders>().shipments.value();
    if (value.isLoading()) {
        // The ring appears just when there is nothing from an earlier load; otherwise a reload
        // leaves the current page in place.
        if (shipments_.empty()) pages_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        message_->setText(QStringLiteral("Error: ") + value.error);
        pages_->setCurrentWidget(message_);
        return;
    }
    shipments_ = *value.data;
    std::vector<CardRow> rows;
    rows.reserve(shipments_.size());
    for (const auto& s : shipments_) rows.push_back(shipmentCard(s));
    model_->setRows(std::move(rows));
    if (shipments_.empty()) {
        message_->setText(QStringLiteral("No hay despachos externos."));
        pages_->setCurrentWidget(message_);
    } else {
        pages_->setCurrentWidget(list_);
    }
}

// An index outside the list gives null. The dialog takes its own copy of the sale, so a refresh
// while it is open does not change what is being edited.
ShipmentEditDialog* ExternalShipmentsTab::openShipment(int row) {
    if (row < 0 || row >= int(shipments_.size())) return nullptr;
    auto* dialog = new ShipmentEditDialog(scope_, shipments_[size_t(row)], this);
    // The dialog deletes itself when it closes, so the returned pointer must not be used after
    // that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    return dialog;
}

// ------------------------------------------------------------------ dialog

ShipmentEditDialog::ShipmentEditDialog(state::AppScope& scope, data::Sale sale, QWidget* parent)
    : QDialog(parent), scope_(scope), loaded_(std::move(sale)) {
    // loaded_ stays as it was passed in: the fields start from it, and a save sends it along
    // unchanged beside the edited copy.
    setObjectName(QStringLiteral("shipmentDialog"));
    auto parts = app::ui::buildDialogFrame(this, QStringLiteral("Actualizar Despacho"), 440);

    // The accounts the carriers tab already holds; the dialog does not wait
    // for a list nor treats a failed one as more than "no accounts".
    QStringList names;
    if (const auto* accounts = scope_.get<CarrierProviders>().loadedAccounts())
        for (const auto& a : *accounts) names << a.displayName;
    // A sale without a carrier starts on this choice, and saving without touching the box stores
    // it.
    const QString saleCarrier = orEmpty(loaded_.shippingProvider, QStringLiteral("Correo Argentino"));

    auto* carrierLabel = new QHBoxLayout;
    auto* truck = new QLabel;
    truck->setPixmap(app::ui::materialPixmap(QStringLiteral("local_shipping"), palette().color(QPalette::WindowText), 18));
    carrierLabel->addWidget(truck);
    carrierLabel->addWidget(caption(QStringLiteral("Empresa de Correo / Carrier")), 1);
    parts.body->addLayout(carrierLabel);
    carrier_ = new QComboBox;
    carrier_->setObjectName(QStringLiteral("shipmentCarrier"));
    carrier_->addItems(shipmentCarrierChoices(names, saleCarrier));
    choose(carrier_, saleCarrier);
    parts.body->addWidget(carrier_);

    parts.body->addWidget(caption(QStringLiteral("Estado del Envío")));
    status_ = new QComboBox;
    status_->setObjectName(QStringLiteral("shipmentStatus"));
    status_->addItems(shipmentStatuses());
    choose(status_, orEmpty(loaded_.shippingStatus, kPendiente));
    parts.body->addWidget(status_);

    parts.body->addWidget(caption(QStringLiteral("Nº Seguimiento (Tracking)")));
    tracking_ = new QLineEdit(loaded_.trackingNumber.value_or(QString()));
    tracking_->setObjectName(QStringLiteral("shipmentTracking"));
    tracking_->setPlaceholderText(QStringLiteral("Nº Seguimiento (Tracking)"));
    parts.body->addWidget(tracking_);

    // Label and box share one container so that followStatus() can hide both at once.
    methodRow_ = new QWidget;
    auto* methodColumn = new QVBoxLayout(methodRow_);
    methodColumn->setContentsMargins(0, 0, 0, 0);
    methodColumn->addWidget(caption(QStringLiteral("Medio de Cobro")));
    method_ = new QComboBox;
    method_->setObjectName(QStringLiteral("shipmentMethod"));
    method_->addItems(collectionMethods());
    choose(method_, loaded_.paymentMethod.isEmpty() ? QStringLiteral("Efectivo") : loaded_.paymentMethod);
    methodColumn->addWidget(method_);
    parts.body->addWidget(methodRow_);

    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("shipmentCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* save = app::ui::primaryButton(parts, QStringLiteral("Guardar"), QStringLiteral("shipmentSave"));
    connect(save, &QPushButton::clicked, this, [this] { saveExternalShipment(); });

    // Connected after the status was preselected, so the direct call below is what gives the row
    // its first visibility.
    connect(status_, &QComboBox::currentIndexChanged, this, &ShipmentEditDialog::followStatus);
    followStatus();
}

// Uses the condition under which saveExternalShipment() writes the payment method, so the box is
// in view whenever its choice counts.
void ShipmentEditDialog::followStatus() {
    methodRow_->setVisible(loaded_.isCashOnDelivery && status_->currentText() == kCobrado);
    // Showing or hiding the row changes the height the layout asks for, so the dialog has to be
    // fitted again.
    adjustSize();
}

bool ShipmentEditDialog::saveExternalShipment() {
    // Edits go to a copy, so after a failed save loaded_ is still the right base for the next try.
    data::Sale edited = loaded_;
    // A list left without a choice keeps the stored text.
    if (carrier_->currentIndex() >= 0) edited.shippingProvider = carrier_->currentText();
    if (status_->currentIndex() >= 0) edited.shippingStatus = status_->currentText();
    const QString tracking = tracking_->text().trimmed();
    // Blank input is stored as no value rather than as an empty text, while " AB1 " becomes "AB1".
    edited.trackingNumber = tracking.isEmpty() ? std::nullopt : std::optional<QString>(tracking);
    // The method box has a choice even while it is hidden; without these tests that choice would
    // replace the payment method of sales that were not collected on delivery.
    if (edited.isCashOnDelivery && status_->currentIndex() >= 0 && status_->currentText() == kCobrado &&
        method_->currentIndex() >= 0)
        edited.paymentMethod = method_->currentText();
    auto& delivery = scope_.get<DeliveryProviders>();
    try {
        delivery.service().saveShipmentSale(edited, loaded_);
    } catch (const std::exception& e) {
        // The dialog stays open with the user's input, so the save can be repeated.
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        return false;
    }
    delivery.shipments.invalidate();
    accept();
    return true;
}

}  // namespace bk::logistics::ui
