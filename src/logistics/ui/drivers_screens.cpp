/*
 * Shows drivers and transport firms as cards and lets a user with the manage permission add one or
 * record a payment to one. DriversScreen reads the provider list from state held in the app scope
 * and pushes an editor or a profile page over itself. The profile keeps its own copy of the
 * provider and fills three tabs from state looked up by the provider's id; the sale ids found in
 * the routes are then loaded on a worker. Writes go through the service of DriverProviders, and
 * invalidating the state afterwards brings the views back through their changed connections.
 */
#include "logistics/ui/drivers_screens.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"
#include "documents/sale_document_data.h"
#include "logistics/delivery_service.h"
#include "logistics/logistics_provider_service.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/worker.h"
#include "data/balance.h"

namespace bk::logistics::ui {

using app::ui::appliedTheme;

namespace {

// Converts to local time before formatting, so the printed day can differ from the UTC day: 01:30
// UTC on 5 March 2025 reads 04/03/2025 22:30 on a machine at UTC-3.
QString dateTimeText(Instant when) { return when.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }
QString dateText(Instant when) { return when.toLocal().toString(QStringLiteral("dd/MM/yyyy")); }

// One test for both showing the manage buttons and acting on them. The open methods ask again at
// the click, so hiding a button is not what enforces the permission.
bool canManage(state::AppScope& scope) { return app::hasPermission(scope, kManageLogisticsPermission); }

// A red "Requerido" line under a field, hidden until the check fails.
QLabel* requiredLine(const QString& objectName) {
    // Created without a parent; the layout it is added to gives it one. While hidden it takes no
    // room in that layout, so the form moves down a little when the line appears.
    auto* line = new QLabel(QStringLiteral("Requerido"));
    line->setObjectName(objectName);
    line->setStyleSheet(QStringLiteral("color:#d32f2f;font-size:12px;"));
    line->hide();
    return line;
}

// A field whose text follows a "$ " prefix.
QWidget* prefixed(QLineEdit* edit) {
    // The prefix is a separate label, so edit->text() holds just what the user typed and the
    // amount reader never meets the "$". The stretch of 1 gives the spare width to the field, and
    // the returned row becomes its parent.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* prefix = new QLabel(QStringLiteral("$ "));
    prefix->setStyleSheet(QStringLiteral("font-size:15px;"));
    layout->addWidget(prefix);
    layout->addWidget(edit, 1);
    return row;
}

QLabel* captionLabel(const QString& text) {
    auto* label = app::ui::plainLabel(text);
    label->setStyleSheet(QStringLiteral("font-size:13px;font-weight:bold;"));
    return label;
}

// A list page: progress ring, centred text, or the list.
QStackedWidget* listPages(QLabel*& text, CardListModel*& model, const QString& prefix, QObject* owner) {
    // The order of addWidget calls fixes the page numbers that the refresh methods use: 0 for
    // progress, 1 for text, 2 for the list. Adding a page in between would shift those numbers.
    // The text label and the model are handed back through the reference parameters, and the model
    // belongs to owner.
    auto* pages = new QStackedWidget;
    pages->addWidget(app::ui::progressPage());
    text = centredText(prefix + QStringLiteral("Text"));
    pages->addWidget(text);
    model = new CardListModel(owner);
    pages->addWidget(cardList(model, prefix + QStringLiteral("List")));
    return pages;
}

}  // namespace

CardRow driverCard(const data::LogisticsProvider& p) {
    CardRow row;
    row.key = p.id;
    // A provider called "ana" gets the letter A, while an empty name gets "?" so that the card
    // still has something to lead with.
    row.leadLetter = p.name.isEmpty() ? QStringLiteral("?") : p.name.left(1).toUpper();
    row.title = p.name;
    // "N/A" stands for a phone without a value. A phone that holds an empty string has a value, so
    // it prints as nothing after "Tel: ".
    row.lines << p.type + QStringLiteral(" - Tel: ") + (p.phone ? *p.phone : QStringLiteral("N/A"));
    row.trailing = money(p.balance);
    row.trailingColor = balanceColor(p.balance);
    row.trailingSize = 16;
    row.trailingBold = true;
    return row;
}

// ------------------------------------------------------------------ list

DriversScreen::DriversScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("driversScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto bar = app::ui::makeModuleTitleBar(QStringLiteral("Choferes y Logística"), QStringLiteral("delivery_dining"),
                                           QStringLiteral("drivers"));
    const QStringList anchors = {kGuideNewDriver};
    bar.actions->addWidget(new app::ui::ScreenGuideButton(kDriversGuideId, anchors));
    auto* add = app::ui::titleBarIconButton(QStringLiteral("add"), QStringLiteral("Nuevo Chofer"),
                                            QStringLiteral("driversAdd"));
    connect(add, &QToolButton::clicked, this, &DriversScreen::openEditor);
    bar.actions->addWidget(add);
    addButton_ = add;
    root->addWidget(bar.bar);

    pages_ = new QStackedWidget;
    // Progress is added first and so has index 0, which refresh() relies on. The other pages are
    // selected by widget pointer, so their order is free.
    pages_->addWidget(app::ui::progressPage());
    error_ = centredText(QStringLiteral("driversError"));
    pages_->addWidget(error_);
    empty_ = centredText(QStringLiteral("driversEmpty"));
    empty_->setText(QStringLiteral("No hay choferes ni empresas registradas."));
    pages_->addWidget(empty_);
    model_ = new CardListModel(this);
    auto* cards = cardList(model_, QStringLiteral("driversList"));
    // Takes 12 px off the top and 72 px off the bottom of the viewport, so cards scroll between
    // those two strips and do not draw in them.
    cards->setViewportMargins(0, 12, 0, 72);
    list_ = cards;
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { openProfile(i.row()); });
    pages_->addWidget(list_);
    root->addWidget(pages_, 1);

    fab_ = extendedFab(QStringLiteral("Nuevo Chofer"), QStringLiteral("add"), QStringLiteral("driversFab"), this);
    connect(fab_, &QPushButton::clicked, this, &DriversScreen::openEditor);

    // The guide registry is a single shared instance and may run the lambda after this screen is
    // gone, hence the QPointer instead of this. The lambda returns null while the button is
    // hidden, which is the case for users who may not manage.
    QPointer<DriversScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.clearScreen(kDriversGuideId);
    guides.registerTarget(kDriversGuideId,
                          {kGuideNewDriver, {},
                           QStringLiteral("Cargá un chofer o una empresa de transporte nueva con su teléfono y saldo. "
                                          "Al tocarlo entrás a su perfil."),
                           [self]() -> QWidget* { return self && self->fab_->isVisible() ? self->fab_ : nullptr; }});
    app::ui::GuideService::instance().scheduleScreenGuide(this, kDriversGuideId, anchors);

    // Both the data and the permission set lead to refresh(), since a change in either alters what
    // is shown. The direct call that follows gives the first view, without waiting for a change to
    // be signalled.
    connect(&scope_.get<DriverProviders>().providers, &state::Provider::changed, this, &DriversScreen::refresh);
    connect(&scope_.get<app::PermissionProviders>().permissionSet, &state::Provider::changed, this,
            &DriversScreen::refresh);
    refresh();
}

void DriversScreen::refresh() {
    // Drops a changed signal that arrives while value() is being read below; without the flag such
    // a signal would enter this method again from inside itself. The flag is cleared straight
    // after the read, so later signals are handled as usual.
    if (refreshing_) return;
    // Done before the early returns below, so the buttons follow the permission even while the
    // list is loading or has failed.
    const bool manage = canManage(scope_);
    addButton_->setVisible(manage);
    fab_->setVisible(manage);
    placeFab(fab_);
    refreshing_ = true;
    const auto& value = scope_.get<DriverProviders>().providers.value();
    refreshing_ = false;
    if (value.isLoading()) {
        // The progress ring appears just when there is nothing to show yet. During a reload the
        // earlier cards stay in view, which avoids a flash each time a page closes and the list is
        // invalidated.
        if (providers_.empty()) pages_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        error_->setText(QStringLiteral("Error: ") + value.error);
        pages_->setCurrentWidget(error_);
        return;
    }
    // Copied so that openProfile() can turn a row number into a provider later. The rows are built
    // from this copy in the same order, so row 2 of the model is providers_[2]; sorting or
    // filtering one without the other would open the wrong profile.
    providers_ = *value.data;
    std::vector<CardRow> rows;
    rows.reserve(providers_.size());
    for (const auto& p : providers_) rows.push_back(driverCard(p));
    model_->setRows(std::move(rows));
    // The cast gives both branches the type QWidget*, as QLabel* and QListView* have no common
    // type that the conditional operator could pick by itself.
    pages_->setCurrentWidget(providers_.empty() ? static_cast<QWidget*>(empty_) : list_);
}

void DriversScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The floating button is not added to the layout here, so its position has to be worked out
    // again after each resize.
    placeFab(fab_);
}

void DriversScreen::openEditor() {
    if (!canManage(scope_)) return;
    auto* editor = openDriverEditor(scope_, this);
    QPointer<DriversScreen> self(this);
    // Reloads the list when the editor closes, whether or not something was saved, since
    // pageClosed does not tell the two apart.
    connect(editor, &LogisticsPage::pageClosed, this, [self] {
        if (self) self->scope_.get<DriverProviders>().providers.invalidate();
    });
}

void DriversScreen::openProfile(int row) {
    // Guards against a row that is outside the current copy of the list, including the -1 of an
    // invalid model index.
    if (row < 0 || row >= int(providers_.size())) return;
    // The profile takes the provider by value, so a refresh that replaces providers_ while the
    // page is open leaves the profile's data intact.
    auto* profile = openDriverProfile(scope_, providers_[size_t(row)], this);
    QPointer<DriversScreen> self(this);
    connect(profile, &LogisticsPage::pageClosed, this, [self] {
        if (self) self->scope_.get<DriverProviders>().providers.invalidate();
    });
}

// ------------------------------------------------------------------ editor

DriverEditorScreen::DriverEditorScreen(state::AppScope& scope, QWidget* parent)
    : LogisticsPage(QStringLiteral("driverEditor"), parent, true), scope_(scope) {
    setTitle(QStringLiteral("Nuevo Chofer/Logística"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* surface = new QWidget;
    auto* centre = new QHBoxLayout(surface);
    centre->setContentsMargins(16, 16, 16, 16);
    auto* form = new QWidget;
    // With a limit of 640 the layout centres the form in a wider window: a surface of 1000 px
    // leaves 968 after the margins, so 164 px stay free on either side.
    form->setMaximumWidth(640);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    centre->addWidget(form);
    scroll->setWidget(surface);
    body()->addWidget(scroll, 1);

    auto name = app::ui::makeFormField(QStringLiteral("Nombre"), QStringLiteral("driverName"), form);
    name_ = name.edit;
    column->addWidget(name.container);
    nameError_ = requiredLine(QStringLiteral("driverNameError"));
    column->addWidget(nameError_);

    column->addWidget(captionLabel(QStringLiteral("Tipo")));
    kind_ = new QComboBox;
    kind_->setObjectName(QStringLiteral("driverKind"));
    kind_->addItems(providerKinds());
    kind_->setMinimumHeight(36);
    column->addWidget(kind_);

    auto phone = app::ui::makeFormField(QStringLiteral("Teléfono"), QStringLiteral("driverPhone"), form);
    phone_ = phone.edit;
    column->addWidget(phone.container);
    auto vehicle = app::ui::makeFormField(QStringLiteral("Detalles del Vehículo (Opcional)"),
                                          QStringLiteral("driverVehicle"), form);
    vehicle_ = vehicle.edit;
    column->addWidget(vehicle.container);

    auto* heading = new QLabel(QStringLiteral("Configuración de Tarifas"));
    heading->setObjectName(QStringLiteral("driverFeeHeading"));
    heading->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;margin-top:12px;"));
    column->addWidget(heading);
    column->addWidget(captionLabel(QStringLiteral("Tipo de Cobro")));
    feeType_ = new QComboBox;
    feeType_->setObjectName(QStringLiteral("driverFeeType"));
    // The label is what the user sees and the code travels as item data. saveDriverForm() stores
    // the code, so a label can be reworded without touching saved providers. The kind box above
    // has no such data, and its visible text is what gets stored.
    for (const auto& f : feeTypes()) feeType_->addItem(f.label, f.code);
    feeType_->setMinimumHeight(36);
    column->addWidget(feeType_);

    column->addWidget(captionLabel(QStringLiteral("Tarifa (Monto)")));
    // Starts filled in, so a user who leaves the fee alone is not stopped by the required check;
    // zero is an accepted rate.
    rate_ = new QLineEdit(QStringLiteral("0.0"));
    rate_->setObjectName(QStringLiteral("driverRate"));
    rate_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    rate_->setMinimumHeight(36);
    app::ui::makeMoneyField(rate_);
    column->addWidget(prefixed(rate_));
    rateError_ = requiredLine(QStringLiteral("driverRateError"));
    column->addWidget(rateError_);

    auto* save = new QPushButton(QStringLiteral("GUARDAR"));
    save->setObjectName(QStringLiteral("driverSave"));
    save->setFixedHeight(50);
    save->setCursor(Qt::PointingHandCursor);
    const auto& s = appliedTheme().scheme;
    app::ui::setOwnStyleSheet(save, QStringLiteral("SELF{background:%1;color:%2;border:none;border-radius:10px;"
                                                   "font-weight:bold;font-size:18px;margin-top:12px;}")
                                        .arg(s.primary.name(), s.onPrimary.name()));
    // Replaces the 50 set above. The style sheet's top margin of 12 px is taken from inside the
    // widget's height, so 62 leaves a painted button of 50.
    save->setFixedHeight(62);
    connect(save, &QPushButton::clicked, this, [this] { saveDriverForm(); });
    column->addWidget(save);
    column->addStretch(1);
    name_->setFocus();
    makeForm([this] { saveDriverForm(); }, rate_);
}

// Checks the fields, builds a new provider, saves it and closes the page. Nothing is awaited, so
// the body has run to its end when the call returns, and the callers can drop the returned task.
QCoro::Task<void> DriverEditorScreen::saveDriverForm() {
    const bool nameMissing = name_->text().trimmed().isEmpty();
    const bool rateMissing = rate_->text().trimmed().isEmpty();
    // Both lines are set on each attempt, so one that was shown earlier goes away once its field
    // is filled, and two missing fields are reported together. A name made of spaces counts as
    // missing because it is trimmed first.
    nameError_->setVisible(nameMissing);
    rateError_->setVisible(rateMissing);
    if (nameMissing || rateMissing) co_return;
    // Sign::notNegative lets 0 through, unlike the payment dialog, which goes on only with an
    // amount above zero.
    const FieldNumber rate = readAmountField(QStringLiteral("Tarifa (Monto)"), rate_->text(), Sign::notNegative);
    if (app::ui::sayIfRefused(this, rate)) co_return;

    data::LogisticsProvider p;
    p.name = name_->text().trimmed();
    p.type = kind_->currentText();
    p.phone = phone_->text().trimmed();
    p.vehicleDetails = vehicle_->text().trimmed();
    p.paymentType = feeType_->currentData().toString();
    p.paymentRate = rate.value.value_or(0);
    p.balance = 0;
    DriverProviders& drivers = scope_.get<DriverProviders>();
    // Uses the service's own clock rather than the system time, so creation times follow whatever
    // clock the service was given.
    p.createdAt = drivers.service().clock().now();
    try {
        drivers.service().saveProvider(p);
    } catch (const std::exception& e) {
        // The page stays open with its fields untouched, so the user can correct the input and try
        // again.
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // Chosen before close(), because the success message has to appear on a widget that stays
    // after this page has gone.
    QWidget* window = parentWidget() ? parentWidget() : this;
    close();
    app::ui::showSnackBar(window, QStringLiteral("Guardado correctamente"), app::ui::SnackKind::success);
}

DriverEditorScreen* openDriverEditor(state::AppScope& scope, QWidget* from) {
    // Built without a parent and then handed to pushPage(). The page is returned so that the
    // caller can connect to pageClosed.
    auto* page = new DriverEditorScreen(scope);
    pushPage(page, from);
    return page;
}

// ------------------------------------------------------------------ profile

DriverProfileScreen::DriverProfileScreen(state::AppScope& scope, data::LogisticsProvider provider, QWidget* parent)
    : LogisticsPage(QStringLiteral("driverProfile"), parent, true), scope_(scope), provider_(std::move(provider)) {
    setTitle(provider_.name);
    const auto& theme = appliedTheme();
    const auto& s = theme.scheme;

    tabs_ = new QTabBar;
    tabs_->setObjectName(QStringLiteral("driverProfileTabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    tabs_->addTab(QStringLiteral("Repartos"));
    tabs_->addTab(QStringLiteral("Cobranzas (C. Reembolso)"));
    tabs_->addTab(QStringLiteral("Pagos Realizados"));
    body()->addWidget(tabs_);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("driverProfileHeader"));
    QColor tint = s.primary;
    tint.setAlphaF(0.08);
    // HexArgb keeps the alpha channel in the colour name: 0.08 becomes 14 in hex, giving "#14"
    // followed by the RGB digits. The default name() drops alpha and would paint the header in
    // solid primary.
    app::ui::setOwnStyleSheet(header, QStringLiteral("SELF{background:%1;}").arg(tint.name(QColor::HexArgb)));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    auto* details = new QVBoxLayout;
    details->setSpacing(4);
    auto* type = app::ui::plainLabel(provider_.type);
    type->setObjectName(QStringLiteral("driverProfileType"));
    type->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;"));
    details->addWidget(type);
    auto* phone = app::ui::plainLabel(QStringLiteral("Teléfono: ") + (provider_.phone ? *provider_.phone : QStringLiteral("N/A")));
    phone->setObjectName(QStringLiteral("driverProfilePhone"));
    details->addWidget(phone);
    auto* vehicle = app::ui::plainLabel(QStringLiteral("Vehículo: ") +
                               (provider_.vehicleDetails ? *provider_.vehicleDetails : QStringLiteral("N/A")));
    vehicle->setObjectName(QStringLiteral("driverProfileVehicle"));
    vehicle->setWordWrap(true);
    details->addWidget(vehicle);
    headerRow->addLayout(details, 1);
    // From here to the end of the constructor this local name hides the money() function, so the
    // amount cannot be formatted in this scope. showBalance() does it further down.
    auto* money = new QVBoxLayout;
    money->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("Balance"));
    caption->setStyleSheet(QStringLiteral("font-weight:bold;"));
    caption->setAlignment(Qt::AlignRight);
    money->addWidget(caption);
    balance_ = new QLabel;
    balance_->setObjectName(QStringLiteral("driverProfileBalance"));
    balance_->setAlignment(Qt::AlignRight);
    money->addWidget(balance_);
    pay_ = new QPushButton(QStringLiteral("Registrar Pago"));
    pay_->setObjectName(QStringLiteral("driverProfilePay"));
    pay_->setIcon(app::ui::materialIcon(QStringLiteral("payments"), s.onPrimary, 18));
    pay_->setCursor(Qt::PointingHandCursor);
    pay_->setMinimumHeight(36);
    app::ui::paintButton(pay_, s.primary, s.onPrimary);
    pay_->setVisible(canManage(scope_));
    connect(pay_, &QPushButton::clicked, this, &DriverProfileScreen::openPayment);
    money->addWidget(pay_, 0, Qt::AlignRight);
    headerRow->addLayout(money);
    body()->addWidget(header);

    // Pages are added in the same order as the tabs, because the tab index is connected straight
    // to setCurrentIndex. Moving a tab means moving its page too.
    tabPages_ = new QStackedWidget;
    routesPages_ = listPages(routesText_, routesModel_, QStringLiteral("driverRoutes"), this);
    tabPages_->addWidget(routesPages_);
    salesPages_ = listPages(salesText_, salesModel_, QStringLiteral("driverSales"), this);
    tabPages_->addWidget(salesPages_);
    paymentsPages_ = listPages(paymentsText_, paymentsModel_, QStringLiteral("driverPayments"), this);
    tabPages_->addWidget(paymentsPages_);
    body()->addWidget(tabPages_, 1);
    connect(tabs_, &QTabBar::currentChanged, tabPages_, &QStackedWidget::setCurrentIndex);

    // Needs balance_ to exist, so it comes after the header is built; the refresh calls below
    // likewise need the three page stacks.
    showBalance();
    DriverProviders& drivers = scope_.get<DriverProviders>();
    connect(&drivers.driverRoutes(provider_.id), &state::Provider::changed, this, &DriverProfileScreen::refreshRoutes);
    connect(&drivers.providerPayments(provider_.id), &state::Provider::changed, this,
            &DriverProfileScreen::refreshPayments);
    refreshRoutes();
    refreshPayments();
}

void DriverProfileScreen::showBalance() {
    balance_->setText(money(provider_.balance));
    balance_->setStyleSheet(
        QStringLiteral("font-weight:bold;font-size:20px;color:%1;").arg(balanceColor(provider_.balance).name()));
}

// Fills two tabs from one source: the routes themselves and, through their sale ids, the sales
// they carry. Loading and error states are therefore shown on both.
void DriverProfileScreen::refreshRoutes() {
    if (refreshing_) return;
    refreshing_ = true;
    const auto& value = scope_.get<DriverProviders>().driverRoutes(provider_.id).value();
    refreshing_ = false;
    if (value.isLoading()) {
        routesPages_->setCurrentIndex(0);
        salesPages_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        routesText_->setText(QStringLiteral("Error: ") + value.error);
        routesPages_->setCurrentIndex(1);
        salesText_->setText(QStringLiteral("Error: ") + value.error);
        salesPages_->setCurrentIndex(1);
        return;
    }
    const auto& routes = *value.data;
    std::vector<CardRow> rows;
    std::vector<int64_t> saleIds;
    for (const auto& r : routes) {
        CardRow row;
        row.key = r.id;
        row.leadIcon = QStringLiteral("local_shipping");
        row.leadColor = routeStatusColor(r.status);
        row.title = QStringLiteral("Reparto ") + dateTimeText(r.date);
        row.lines << QStringLiteral("Estado: ") + r.status + QStringLiteral(" - Ventas: ") +
                         QString::number(r.saleIds.size());
        // The card shows both parts of the route as one sum: 1000 fiscal and 250 non-fiscal give
        // 1250.
        row.trailing = money(r.totalFiscal + r.totalNonFiscal);
        row.trailingBold = true;
        rows.push_back(std::move(row));
        // Gathers the ids across routes in route order: routes with sales 4, 7 and 9 in groups of
        // two and one give {4, 7, 9}. Repeated ids are not filtered here.
        saleIds.insert(saleIds.end(), r.saleIds.begin(), r.saleIds.end());
    }
    routesModel_->setRows(std::move(rows));
    // Set even when the list is shown, so that an error text from an earlier refresh cannot remain
    // on the text page.
    routesText_->setText(QStringLiteral("No hay repartos registrados."));
    routesPages_->setCurrentIndex(routes.empty() ? 1 : 2);
    // Tells three cases apart: no routes at all, routes without sales, and routes with sales. The
    // last one alone needs a database read.
    if (routes.empty()) {
        salesText_->setText(QStringLiteral("No hay cobranzas."));
        salesPages_->setCurrentIndex(1);
    } else if (saleIds.empty()) {
        salesText_->setText(QStringLiteral("No hay ventas en los repartos."));
        salesPages_->setCurrentIndex(1);
    } else {
        loadSales(std::move(saleIds));
    }
}

QCoro::Task<void> DriverProfileScreen::loadSales(std::vector<int64_t> ids) {
    salesPages_->setCurrentIndex(0);
    // Numbers this load so that a slower, older one can be told apart. If load 1 is still running
    // when load 2 starts, the member becomes 2; load 1 then finds 1 != 2 on its return and leaves
    // the rows alone.
    const quint64 generation = ++salesGeneration_;
    QPointer<DriverProfileScreen> self(this);
    store::Database* db = &scope_.get<DeliveryProviders>().service().database();
    std::vector<data::Sale> sales;
    try {
        // Points into the coroutine's own parameter, which was taken by value and lives in the
        // coroutine frame until the wait is over. Taking ids by reference would leave the worker
        // reading a vector the caller has already destroyed.
        const std::vector<int64_t>* wanted = &ids;
        // Made here: the notes object belongs to the UI thread.
        state::ChangeNotes* notes = &state::ChangeNotes::instance();
        // The job captures plain pointers and not this, so it touches no widget from the worker
        // thread. The service object is created inside the job and lives just for this one query.
        auto job = state::onWorker(
            [db, wanted, notes] { return DeliveryService(*db, SystemClock::instance(), *notes).salesByIds(*wanted); });
        sales = co_await std::move(job);
    } catch (const std::exception&) {
        // The indicator stays in place of the list.
        co_return;
    }
    // The page may have been closed during the wait, so self is tested first; salesGeneration_ is
    // a member and must not be read once the page is gone.
    if (!self || generation != salesGeneration_) co_return;
    std::vector<CardRow> rows;
    rows.reserve(sales.size());
    for (const auto& s : sales) {
        CardRow row;
        row.key = s.id;
        row.leadIcon = QStringLiteral("attach_money");
        row.leadColor = app::ui::successColor();
        // A sale without a client name is listed under the label for an unnamed final consumer.
        row.title = s.clientName ? *s.clientName : QStringLiteral("Consumidor Final");
        row.lines << QStringLiteral("Venta ") + documents::heldNumberText(s) + QStringLiteral(" - ") + dateText(s.date);
        row.trailing = money(s.total);
        row.trailingBold = true;
        rows.push_back(std::move(row));
    }
    salesModel_->setRows(std::move(rows));
    salesPages_->setCurrentIndex(2);
}

void DriverProfileScreen::refreshPayments() {
    // Shares its flag with refreshRoutes(), so a signal from either source is ignored while the
    // other one is being read.
    if (refreshing_) return;
    refreshing_ = true;
    const auto& value = scope_.get<DriverProviders>().providerPayments(provider_.id).value();
    refreshing_ = false;
    if (value.isLoading()) {
        paymentsPages_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        paymentsText_->setText(QStringLiteral("Error: ") + value.error);
        paymentsPages_->setCurrentIndex(1);
        return;
    }
    std::vector<CardRow> rows;
    for (const auto& p : *value.data) {
        CardRow row;
        row.key = p.id;
        row.leadIcon = QStringLiteral("call_made");
        row.leadColor = app::ui::dangerColor();
        row.title = money(p.amount);
        // Adds two lines for each payment, with an empty second line when there is no description.
        row.lines << dateTimeText(p.date) << p.description.value_or(QString());
        row.trailing = p.paymentMethod;
        rows.push_back(std::move(row));
    }
    // Read before the rows are moved into the model, since a moved-from vector says nothing
    // reliable about its former size.
    const bool none = rows.empty();
    paymentsModel_->setRows(std::move(rows));
    paymentsText_->setText(QStringLiteral("No hay pagos registrados."));
    paymentsPages_->setCurrentIndex(none ? 1 : 2);
}

void DriverProfileScreen::openPayment() {
    // The button's visibility was decided once, when the page was built. Asking again here stops a
    // user whose permission was withdrawn while the page was open.
    if (!canManage(scope_)) return;
    auto* dialog = new DriverPaymentDialog(scope_, provider_, provider_.balance, this);
    connect(dialog, &DriverPaymentDialog::paymentRegistered, this, &DriverProfileScreen::paid);
    // open() returns at once, without an event loop of its own, so the outcome comes back through
    // paymentRegistered and not as a return value.
    dialog->open();
    dialog->amount()->setFocus();
}

void DriverProfileScreen::paid(double amount) {
    // Adjusts the page's own copy of the balance, as the profile does not read the provider list
    // again. The amount goes in negated: a payment of 500 is passed as a change of -500.
    provider_.balance = data::changedCarrierBalance(provider_.balance, -Money::fromAmount(amount));
    showBalance();
}

DriverProfileScreen* openDriverProfile(state::AppScope& scope, const data::LogisticsProvider& provider,
                                       QWidget* from) {
    auto* page = new DriverProfileScreen(scope, provider);
    pushPage(page, from);
    return page;
}

// ------------------------------------------------------------------ payment

DriverPaymentDialog::DriverPaymentDialog(state::AppScope& scope, data::LogisticsProvider provider, double shownBalance,
                                         QWidget* parent)
    : QDialog(parent), scope_(scope), provider_(std::move(provider)) {
    setObjectName(QStringLiteral("driverPaymentDialog"));
    // The dialog is created with new and shown with open(), so it has to delete itself once
    // closed; otherwise each payment would leave a hidden dialog under the profile until the
    // profile goes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto parts = app::ui::buildDialogFrame(this, QStringLiteral("Registrar Pago a Chofer"), 420,
                                           QStringLiteral("payments"), appliedTheme().scheme.primary);
    // shownBalance serves this label alone. The payment is booked by provider id and amount,
    // without reference to the figure shown.
    auto* balance = app::ui::plainLabel(QStringLiteral("Balance actual: ") + formatMoney(shownBalance));
    balance->setObjectName(QStringLiteral("driverPaymentBalance"));
    parts.body->addWidget(balance);
    parts.body->addSpacing(8);
    parts.body->addWidget(captionLabel(QStringLiteral("Monto a pagar")));
    amount_ = new QLineEdit;
    amount_->setObjectName(QStringLiteral("driverPaymentAmount"));
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount_->setMinimumHeight(36);
    app::ui::makeMoneyField(amount_);
    parts.body->addWidget(prefixed(amount_));
    auto description = app::ui::makeFormField(QStringLiteral("Descripción"), QStringLiteral("driverPaymentDescription"),
                                              this);
    description_ = description.edit;
    description_->setText(QStringLiteral("Pago por servicios logísticos"));
    parts.body->addWidget(description.container);
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("driverPaymentCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* confirm = app::ui::primaryButton(parts, QStringLiteral("REGISTRAR PAGO"), QStringLiteral("driverPaymentConfirm"));
    // Makes Enter in a text field press this button.
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, [this] { registerPayment(); });
    amount_->setFocus();
}

QCoro::Task<void> DriverPaymentDialog::registerPayment() {
    const FieldNumber read = readAmountField(QStringLiteral("Monto a pagar"), amount_->text());
    if (app::ui::sayIfRefused(this, read)) co_return;
    const double amount = read.value.value_or(0);
    // Written as a negated test so that NaN stops here along with zero and negative amounts.
    // Nothing is sent to the service in that case and the dialog stays open.
    if (!(amount > 0)) co_return;
    DriverProviders& drivers = scope_.get<DriverProviders>();
    try {
        drivers.service().registerLogisticsPayment(provider_.id, description_->text(), amount);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // Sent once the service call has returned without throwing, and before accept(), so the
    // profile's balance is already updated when the dialog disappears.
    emit paymentRegistered(amount);
    // The list needs its new balance and the payments tab its new entry. Routes are left as they
    // are, since a payment changes nothing in them.
    drivers.providers.invalidate();
    drivers.providerPayments(provider_.id).invalidate();
    // The dialog deletes itself after accept(), so the message is shown on the parent, which stays
    // open.
    QWidget* window = parentWidget() ? parentWidget() : this;
    accept();
    app::ui::showSnackBar(window, QStringLiteral("Pago registrado correctamente"), app::ui::SnackKind::success);
}

}  // namespace bk::logistics::ui
