/*
 * Shows one client on a full-window page: personal data and balance beside or above two tabs with
 * sales and payments. client_ is the page's own copy of the record, read by the info part, the
 * payment cards and the messages; takeStoredClient replaces it when the stored client changes.
 * Provider changes call refreshSales and refreshPayments, which choose between loading, error,
 * empty and list views. Sale cards are drawn by a delegate, so eventFilter turns clicks into
 * actions. An account payment is stored first, then the affected providers are invalidated and the
 * new balance is shown.
 */
#include "clients/ui/client_profile.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/permissions.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "data/account_payment.h"
#include "clients/address_search.h"
#include "clients/clients_repository.h"
#include "clients/ui/client_form.h"
#include "clients/ui/client_profile_parts.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "platform/system/url_launcher.h"
#include "documents/whatsapp_receipt.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"
#include "platform/state/providers.h"
#include "app/business_profile_repository.h"
#include "data/balance.h"

namespace bk::clients::ui {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

namespace {

using profile_parts::kRed;
using profile_parts::kGreen;
using profile_parts::kBlue;
using profile_parts::kGrey;

using profile_parts::dateTime;

// One filter button of the sales tab. The key goes to the model for filtering and counting and
// into the button's object name, while the label is only what the user reads. An empty icon name
// means no icon.
struct Chip {
    QString key;
    QString label;
    QString icon;
    QColor color;
};

const std::vector<Chip>& chipList() {
    // This is also the order on screen. refreshChips pairs entry i here with button i of chips_,
    // so both have to keep the same order.
    static const std::vector<Chip> chips = {
        {QStringLiteral("Todos"), QStringLiteral("Todos"), {}, {}},
        {QStringLiteral("Facturas"), QStringLiteral("Facturas / Ventas"), QStringLiteral("shopping_bag"), kGreen},
        {QStringLiteral("Notas de Crédito"), QStringLiteral("Notas de Crédito"),
         QStringLiteral("remove_shopping_cart"), kRed},
        {QStringLiteral("Fiscales"), QStringLiteral("Fiscales AFIP"), QStringLiteral("verified"), kBlue},
        {QStringLiteral("Comprobantes X"), QStringLiteral("Comprobantes X"), QStringLiteral("receipt_long"), kGrey},
    };
    return chips;
}

QLabel* label(const QString& text, const QString& name = {}, const QString& style = {}) {
    auto* l = app::ui::plainLabel(text);
    if (!name.isEmpty()) l->setObjectName(name);
    if (!style.isEmpty()) l->setStyleSheet(style);
    // Long names and addresses wrap and grow downwards instead of forcing the panel wider.
    l->setWordWrap(true);
    return l;
}

QLabel* roundBadge(const QString& icon, const QColor& background, const QColor& color, int size) {
    auto* badge = new QLabel;
    // A radius of half the fixed size turns the square into a circle, and the icon takes three
    // fifths of it. A size of 88 gives a radius of 44 and an icon of 52, as the integer division
    // drops the rest.
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(background.name()).arg(size / 2));
    badge->setPixmap(app::ui::materialPixmap(icon, color, size * 3 / 5));
    return badge;
}

}  // namespace

QString paymentReceiptMessage(const data::Client& client, const data::PaymentRecord& payment,
                              const QString& businessName) {
    // The lines are joined with newlines, so each empty string becomes a blank line, and the
    // asterisks are WhatsApp's marks for bold text. The balance is the one in the client passed
    // in, not the one that stood right after this payment.
    return QStringList{QStringLiteral("Hola *") + client.name + QStringLiteral("* 👋"),
                       QString(),
                       QStringLiteral("Confirmamos la recepción de tu pago:"),
                       QStringLiteral("💰 *Monto abonado:* ") + formatMoney(payment.amount),
                       QStringLiteral("📅 *Fecha:* ") + dateTime(payment.date),
                       QStringLiteral("📊 *Saldo actual:* ") + formatMoney(client.balance),
                       QString(),
                       QStringLiteral("¡Muchas gracias por tu pago! 🤝"),
                       QStringLiteral("*") + businessName + QStringLiteral("*")}
        .join(QLatin1Char('\n'));
}

// ------------------------------------------------------------------ page

ClientProfileScreen::ClientProfileScreen(state::AppScope& scope, data::Client client, QWidget* parent)
    : ClientPage(QStringLiteral("clientProfile"), parent), scope_(scope), client_(std::move(client)) {
    titleLabel()->setText(QStringLiteral("Perfil: ") + client_.name);
    // Without the permission the edit button is not created at all, rather than shown disabled.
    if (app::hasPermission(scope_, QStringLiteral("clients.manage"))) {
        edit_ = new QToolButton;
        edit_->setObjectName(QStringLiteral("clientProfileEdit"));
        edit_->setToolTip(QStringLiteral("Editar"));
        edit_->setIconSize(QSize(24, 24));
        app::ui::setThemedIcon(edit_, QStringLiteral("edit"), QStringLiteral("titleBarIcon"), 24);
        connect(edit_, &QToolButton::clicked, this, &ClientProfileScreen::openEditForm);
        barActions()->addWidget(edit_);
    }

    // This container stays in the body for the page's whole life; rebuildInfo only swaps the
    // layout and the client part inside it.
    wideBox_ = new QWidget;
    auto* row = new QHBoxLayout(wideBox_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("clientProfileTabs"));
    const QColor tabIcon = appliedTheme().tabs.unselectedLabel;
    // Both tabs have to be built before the first refresh: refreshSales writes to sales_ and
    // salePages_, and refreshPayments writes to paymentPages_.
    tabs_->addTab(buildPurchasesTab(), app::ui::materialIcon(QStringLiteral("receipt"), tabIcon, 18),
                  QStringLiteral("Compras / Facturación"));
    tabs_->addTab(buildPaymentsTab(), app::ui::materialIcon(QStringLiteral("payments"), tabIcon, 18),
                  QStringLiteral("Cuenta Corriente / Pagos"));
    body()->addWidget(wideBox_);

    auto& providers = scope_.get<ClientsProviders>();
    // The providers are picked by client id once, here. Whatever replaces client_ later has to
    // carry the same id, or the page would listen to one client and read another.
    connect(&providers.clientSales(client_.id), &state::Provider::changed, this, &ClientProfileScreen::refreshSales);
    connect(&providers.clientPayments(client_.id), &state::Provider::changed, this,
            &ClientProfileScreen::refreshPayments);
    connect(&scope_.get<app::BusinessProfileProviders>().profile, &state::Provider::changed, this,
            &ClientProfileScreen::refreshPayments);
    // A payment, a sale on account or an edit made anywhere else: the page
    // shows the stored client.
    auto& stored = providers.client(client_.id);
    connect(&stored, &state::Provider::changed, this, &ClientProfileScreen::takeStoredClient);
    (void)stored.value();
    // The page may not have its final size yet, so the first layout is chosen from the window's
    // width. resizeEvent takes over from there.
    wide_ = app::windowSizeOf(this).width() >= kProfileWideFrom;
    rebuildInfo();
    refreshSales();
    refreshPayments();
}

data::BusinessProfile ClientProfileScreen::businessProfile() const {
    const auto& value = scope_.get<app::BusinessProfileProviders>().profile.value();
    // Until a profile is loaded a default-constructed one is used, so printing and sharing need no
    // check of their own.
    return value.hasData() ? *value.data : data::BusinessProfile{};
}

bool ClientProfileScreen::offersAnnulment(const data::Sale& sale) const {
    // Shared by the detail dialog and the card menu, so both offer the annulment under the same
    // conditions: the sale is not a credit note, has not been returned, and the user may void
    // sales.
    return !isCreditNote(sale) && !sale.isReturned && app::hasPermission(scope_, QStringLiteral("pos.void"));
}

void ClientProfileScreen::resizeEvent(QResizeEvent* event) {
    ClientPage::resizeEvent(event);
    const bool wide = event->size().width() >= kProfileWideFrom;
    // Rebuilding on every resize step would recreate all the labels while the window is dragged;
    // only crossing the limit needs it.
    if (wide != wide_) {
        wide_ = wide;
        rebuildInfo();
    }
}

void ClientProfileScreen::rebuildInfo() {
    // Both layouts hold the same tab widget; only the client part changes.
    tabs_->setParent(nullptr);
    if (content_) {
        content_->hide();
        // Deleted later, not at once, so a signal handler that is still running for a widget in
        // the old part can finish. Hiding it first keeps old and new from showing together.
        content_->deleteLater();
        content_ = nullptr;
    }
    // A widget accepts a new layout only when it has none. Deleting a layout leaves its widgets
    // alive, so the old content needed its own deletion above.
    delete wideBox_->layout();
    if (wide_) {
        auto* row = new QHBoxLayout(wideBox_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The panel and its dividing line go together when the layout changes.
        content_ = new QWidget;
        auto* side = new QHBoxLayout(content_);
        side->setContentsMargins(0, 0, 0, 0);
        side->setSpacing(0);
        side->addWidget(buildSidePanel(), 1);
        auto* line = new QFrame;
        line->setFrameShape(QFrame::VLine);
        line->setStyleSheet(QStringLiteral("color:%1;").arg(appliedTheme().scheme.outlineVariant.name()));
        side->addWidget(line);
        // Stretch factors 3 and 7 share the width: 1200 pixels give about 360 to the client and
        // 840 to the tabs, as long as the minimum sizes allow it.
        row->addWidget(content_, 3);
        row->addWidget(tabs_, 7);
    } else {
        auto* column = new QVBoxLayout(wideBox_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        content_ = buildCompactHeader();
        column->addWidget(content_);
        column->addWidget(tabs_, 1);
    }
    tabs_->show();
}

QWidget* ClientProfileScreen::buildAccountBox(bool wide) {
    // The same test decides the colour, the caption and whether paying is possible, so the three
    // cannot contradict each other.
    const bool owes = data::owesSomething(client_.balance);
    const QColor color = owes ? kRed : kGreen;
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("clientAccountBox"));
    // An alpha of 26 out of 255 tints the background at about 10%. HexArgb writes the alpha first,
    // so a colour #rrggbb becomes #1arrggbb. The selector by object name keeps this border away
    // from the labels inside, which are frames too.
    box->setStyleSheet(QStringLiteral("QFrame#clientAccountBox{background:%1;border:1px solid %2;border-radius:12px;}")
                           .arg(QColor(color.red(), color.green(), color.blue(), 26).name(QColor::HexArgb),
                                color.name()));
    // Paying takes both a debt and the permission; otherwise pay stays null, and both layouts
    // below test it before adding the button.
    const bool canPay = owes && app::hasPermission(scope_, QStringLiteral("clients.credit"));
    auto* caption = label(owes ? QStringLiteral("Saldo Deudor:") : (wide ? QStringLiteral("Al día")
                                                                         : QStringLiteral("Cuenta al día")),
                          QStringLiteral("clientAccountCaption"),
                          QStringLiteral("color:%1;font-weight:bold;border:none;background:transparent;").arg(color.name()));
    auto* amount = label(formatMoney(client_.balance), QStringLiteral("clientAccountBalance"),
                         QStringLiteral("font-size:%1px;font-weight:bold;border:none;background:transparent;")
                             .arg(wide ? 34 : 20));
    QPushButton* pay = nullptr;
    if (canPay) {
        pay = new QPushButton(wide ? QStringLiteral("SALDAR DEUDA") : QStringLiteral("PAGAR"));
        pay->setObjectName(QStringLiteral("clientPay"));
        pay->setMinimumHeight(wide ? 44 : 36);
        pay->setCursor(Qt::PointingHandCursor);
        pay->setIcon(app::ui::materialIcon(QStringLiteral("payments"), Qt::white, 20));
        pay->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:bold;}").arg(kGreen.name()));
        connect(pay, &QPushButton::clicked, this, [this] { showAccountPaymentDialog(); });
    }
    if (wide) {
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(16, 14, 16, 14);
        v->addWidget(caption);
        v->addWidget(amount);
        if (pay) v->addWidget(pay);
    } else {
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(14, 8, 10, 8);
        auto* v = new QVBoxLayout;
        v->setSpacing(0);
        v->addWidget(caption);
        v->addWidget(amount);
        h->addLayout(v, 1);
        if (pay) h->addWidget(pay);
    }
    return box;
}

QWidget* ClientProfileScreen::buildSidePanel() {
    // Built anew from client_ each time rebuildInfo runs, so its labels are never updated in
    // place. A new field only has to be added here and, if wanted, in buildCompactHeader.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("clientSidePanel"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* panel = new QFrame;
    panel->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(20, 24, 20, 20);
    v->setSpacing(8);
    const auto& sc = appliedTheme().scheme;
    v->addWidget(roundBadge(QStringLiteral("person"), sc.primaryContainer, sc.onPrimaryContainer, 88), 0,
                 Qt::AlignHCenter);
    auto* name = label(client_.name, QStringLiteral("clientName"), QStringLiteral("font-size:22px;font-weight:bold;"));
    name->setAlignment(Qt::AlignHCenter);
    v->addWidget(name);
    auto* kind = label(client_.accountType + QStringLiteral(" | ") + client_.defaultInvoiceType,
                       QStringLiteral("clientKind"));
    kind->setAlignment(Qt::AlignHCenter);
    kind->setProperty(kRoleProperty, QStringLiteral("muted"));
    v->addWidget(kind);
    v->addSpacing(8);
    v->addWidget(label(QStringLiteral("DNI/CUIT: ") + client_.documentNumber, QStringLiteral("clientDocument")));
    // A missing phone and an empty one are treated alike, because the client form stores a cleared
    // field as an empty string. Testing only for a value would leave a bare "Tel: " line. Address
    // and zone follow the same rule.
    const QString phone = client_.phone.value_or(QString());
    if (!phone.isEmpty()) v->addWidget(label(QStringLiteral("Tel: ") + phone, QStringLiteral("clientPhone")));
    const QString address = client_.address.value_or(QString());
    if (!address.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(QStringLiteral("Dir: ") + address, QStringLiteral("clientAddress")), 1);
        auto* maps = new QToolButton;
        maps->setObjectName(QStringLiteral("clientMaps"));
        maps->setToolTip(QStringLiteral("Ver en Google Maps"));
        maps->setIcon(app::ui::materialIcon(QStringLiteral("map"), kBlue, 22));
        connect(maps, &QToolButton::clicked, this, &ClientProfileScreen::openMaps);
        row->addWidget(maps);
        v->addLayout(row);
    }
    const QString zone = client_.zone.value_or(QString());
    if (!zone.isEmpty())
        v->addWidget(label(QStringLiteral("Zona: ") + zone, QStringLiteral("clientZone"),
                           QStringLiteral("background:%1;color:%2;border-radius:8px;padding:4px 10px;")
                               .arg(sc.secondaryContainer.name(), sc.onSecondaryContainer.name())),
                     0, Qt::AlignLeft);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(sc.outlineVariant.name()));
    v->addSpacing(6);
    v->addWidget(divider);
    auto* heading = label(QStringLiteral("Estado de Cuenta"), {}, QStringLiteral("font-size:16px;font-weight:bold;"));
    v->addWidget(heading);
    v->addWidget(buildAccountBox(true));
    v->addStretch(1);
    scroll->setWidget(panel);
    return scroll;
}

QWidget* ClientProfileScreen::buildCompactHeader() {
    // The narrow counterpart of buildSidePanel. It reuses the same object names for the same data,
    // so a lookup by name works in either layout.
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("clientCompactHeader"));
    header->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* v = new QVBoxLayout(header);
    v->setContentsMargins(12, 10, 12, 8);
    v->setSpacing(8);
    const auto& sc = appliedTheme().scheme;
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(roundBadge(QStringLiteral("person"), sc.primaryContainer, sc.onPrimaryContainer, 48), 0,
                   Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = label(client_.name, QStringLiteral("clientName"), QStringLiteral("font-size:16px;font-weight:bold;"));
    // Room for two lines and a little padding: a line spacing of 20 gives 48 pixels. A very long
    // name is cut there instead of pushing the tabs down.
    name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2 + 8);
    texts->addWidget(name);
    texts->addWidget(label(client_.accountType + QStringLiteral(" | DNI: ") + client_.documentNumber,
                           QStringLiteral("clientDocument")));
    const QString phone = client_.phone.value_or(QString());
    if (!phone.isEmpty()) texts->addWidget(label(QStringLiteral("Tel: ") + phone, QStringLiteral("clientPhone")));
    const QString address = client_.address.value_or(QString());
    if (!address.isEmpty()) {
        auto* line = new QHBoxLayout;
        line->addWidget(label(QStringLiteral("Dir: ") + address, QStringLiteral("clientAddress")), 1);
        auto* maps = new QToolButton;
        maps->setObjectName(QStringLiteral("clientMaps"));
        maps->setToolTip(QStringLiteral("Ver en Google Maps"));
        maps->setIcon(app::ui::materialIcon(QStringLiteral("map"), kBlue, 18));
        connect(maps, &QToolButton::clicked, this, &ClientProfileScreen::openMaps);
        line->addWidget(maps);
        texts->addLayout(line);
    }
    const QString zone = client_.zone.value_or(QString());
    if (!zone.isEmpty())
        texts->addWidget(label(QStringLiteral("Zona: ") + zone, QStringLiteral("clientZone"),
                               QStringLiteral("background:%1;color:%2;border-radius:8px;padding:2px 8px;")
                                   .arg(sc.secondaryContainer.name(), sc.onSecondaryContainer.name())),
                         0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    v->addLayout(row);
    v->addWidget(buildAccountBox(false));
    return header;
}

QWidget* ClientProfileScreen::buildPurchasesTab() {
    auto* tab = new QWidget;
    auto* v = new QVBoxLayout(tab);
    v->setContentsMargins(0, 10, 0, 0);
    v->setSpacing(8);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("clientSaleSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar por Nº de comprobante, CAE, ítem o medio de pago..."));
    search_->setClearButtonEnabled(true);
    search_->setMinimumHeight(40);
    app::ui::addLeadingIcon(search_, QStringLiteral("search"));
    connect(search_, &QLineEdit::textChanged, this, &ClientProfileScreen::setSaleSearch);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(search_);
    v->addLayout(searchRow);

    auto* chipScroll = new QScrollArea;
    // The chips stay on one row of fixed height; when they do not fit, the area scrolls sideways.
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(48);
    auto* chipHost = new QWidget;
    auto* chipRow = new QHBoxLayout(chipHost);
    chipRow->setContentsMargins(12, 2, 12, 2);
    chipRow->setSpacing(8);
    const auto& sc = appliedTheme().scheme;
    for (const Chip& c : chipList()) {
        auto* b = new QPushButton;
        b->setObjectName(QStringLiteral("clientChip_") + c.key);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty(kVariantProperty, QStringLiteral("outlined"));
        if (!c.icon.isEmpty()) b->setIcon(app::ui::materialIcon(c.icon, c.color, 18));
        b->setStyleSheet(QStringLiteral("QPushButton{border-radius:8px;padding:4px 12px;}"
                                        "QPushButton:checked{background:%1;color:%2;}")
                             .arg(sc.secondaryContainer.name(), sc.onSecondaryContainer.name()));
        // The handler runs long after this loop pass, so it holds its own copy of the key.
        const QString key = c.key;
        connect(b, &QPushButton::clicked, this, [this, key] { setSaleFilter(key); });
        chipRow->addWidget(b);
        chips_.emplace_back(c.key, b);
    }
    chipRow->addStretch(1);
    chipScroll->setWidget(chipHost);
    v->addWidget(chipScroll);

    // One of four pages shows at a time: loading, error, empty or the list. refreshSales and
    // refreshSalePage choose which.
    salePages_ = new QStackedWidget;
    saleLoading_ = app::ui::progressPage();
    salePages_->addWidget(saleLoading_);
    saleError_ = label({}, QStringLiteral("clientSalesError"));
    saleError_->setAlignment(Qt::AlignCenter);
    salePages_->addWidget(saleError_);
    saleEmpty_ = new QWidget;
    auto* ev = new QVBoxLayout(saleEmpty_);
    ev->addStretch(1);
    auto* off = new QLabel;
    off->setPixmap(app::ui::materialPixmap(QStringLiteral("search_off"), kGrey, 56));
    off->setAlignment(Qt::AlignCenter);
    ev->addWidget(off);
    saleEmptyText_ = label({}, QStringLiteral("clientSalesEmpty"));
    saleEmptyText_->setAlignment(Qt::AlignCenter);
    saleEmptyText_->setProperty(kRoleProperty, QStringLiteral("muted"));
    ev->addWidget(saleEmptyText_);
    ev->addStretch(2);
    salePages_->addWidget(saleEmpty_);
    saleList_ = new QListView;
    saleList_->setObjectName(QStringLiteral("clientSaleList"));
    saleList_->setFrameShape(QFrame::NoFrame);
    saleList_->setSelectionMode(QAbstractItemView::NoSelection);
    saleList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    saleList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Items are laid out in batches with event processing in between, so a client with many sales
    // does not freeze the page.
    saleList_->setLayoutMode(QListView::Batched);
    saleList_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    sales_ = new SaleListModel(this);
    saleList_->setModel(sales_);
    saleList_->setItemDelegate(new SaleCardDelegate(saleList_));
    // An item view receives its mouse events on the viewport, not on the view itself, so the
    // filter has to sit there to see clicks on the drawn cards.
    saleList_->viewport()->installEventFilter(this);
    salePages_->addWidget(saleList_);
    v->addWidget(salePages_, 1);
    // Comes after sales_ is created, because each chip's text includes a count from the model.
    refreshChips();
    return tab;
}

QWidget* ClientProfileScreen::buildPaymentsTab() {
    paymentPages_ = new QStackedWidget;
    paymentPages_->setObjectName(QStringLiteral("clientPayments"));
    // The progress page stays at index 0. refreshPayments relies on that number and adds its own
    // content after it.
    paymentPages_->addWidget(app::ui::progressPage());
    return paymentPages_;
}

void ClientProfileScreen::refreshSales() {
    const auto& value = scope_.get<ClientsProviders>().clientSales(client_.id).value();
    if (value.isLoading()) {
        // The progress page is only for a list with no sales yet. During a reload the rows already
        // loaded stay in place, so the view does not flicker or lose its position.
        if (sales_->totalCount() == 0) salePages_->setCurrentWidget(saleLoading_);
        return;
    }
    if (value.hasError()) {
        saleError_->setText(QStringLiteral("Error: ") + value.error);
        salePages_->setCurrentWidget(saleError_);
        return;
    }
    // Only a loaded value gets this far. The model is filled first because the chip counts and the
    // choice of page both read it.
    sales_->setSales(*value.data);
    refreshChips();
    refreshSalePage();
}

void ClientProfileScreen::refreshChips() {
    for (size_t i = 0; i < chips_.size(); ++i) {
        const Chip& c = chipList()[i];
        chips_[i].second->setText(c.label + QStringLiteral(" (") + QString::number(sales_->count(c.key)) +
                                  QStringLiteral(")"));
        // A click on a checkable button toggles it, so clicking the active chip would switch it
        // off. Setting the state again from filter_ leaves exactly the matching chip checked, and
        // setChecked does not emit clicked, so nothing loops.
        chips_[i].second->setChecked(c.key == filter_);
    }
}

void ClientProfileScreen::refreshSalePage() {
    // rowCount is what passes the filter and totalCount is what was loaded. With 12 sales and a
    // filter that matches none, the second message shows; the first is for a client without any
    // sale.
    if (sales_->rowCount() > 0) {
        salePages_->setCurrentWidget(saleList_);
        return;
    }
    saleEmptyText_->setText(sales_->totalCount() == 0
                                ? QStringLiteral("No hay compras registradas para este cliente.")
                                : QStringLiteral("No se encontraron comprobantes con el filtro aplicado."));
    salePages_->setCurrentWidget(saleEmpty_);
}

void ClientProfileScreen::setSaleFilter(const QString& key) {
    filter_ = key;
    sales_->setFilter(filter_, searchText_);
    refreshChips();
    // While sales are still loading or have failed, the filter is remembered in the model but the
    // page is left alone; otherwise the empty message could replace the progress or error page.
    if (scope_.get<ClientsProviders>().clientSales(client_.id).value().hasData()) refreshSalePage();
}

void ClientProfileScreen::setSaleSearch(const QString& text) {
    // When the search is set from code, the line edit has to follow. Its textChanged calls this
    // method once more with equal text, so the recursion ends there.
    if (search_->text() != text) search_->setText(text);
    // Only the model gets the trimmed, lower-case form, so "  CAE " searches for "cae" while the
    // field keeps what was typed.
    searchText_ = text.trimmed().toLower();
    sales_->setFilter(filter_, searchText_);
    if (scope_.get<ClientsProviders>().clientSales(client_.id).value().hasData()) refreshSalePage();
}

bool ClientProfileScreen::eventFilter(QObject* watched, QEvent* event) {
    // Acts on release, not on press. Other buttons and clicks between or below the cards return
    // false, which leaves the event to the list.
    if (watched == saleList_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        const QModelIndex index = saleList_->indexAt(pos);
        if (me->button() != Qt::LeftButton || !index.isValid()) return false;
        // A copy, not a row number: some actions finish after the list may have been reloaded, and
        // the row could then hold another sale.
        const data::Sale sale = sales_->saleAt(index.row());
        const QRect rect = saleList_->visualRect(index);
        // The card's rectangle and the click are both in viewport coordinates, and the delegate
        // works out from them which drawn action was hit. It must use the same geometry as the
        // painting.
        switch (SaleCardDelegate::actionAt(rect, pos)) {
        case SaleCardDelegate::print: printSale(sale); break;
        case SaleCardDelegate::whatsApp: shareSaleOnWhatsApp(sale); break;
        case SaleCardDelegate::detail: showSaleDetail(sale); break;
        case SaleCardDelegate::menu: {
            QMenu* m = saleMenu(sale);
            // popup() returns at once instead of waiting for a choice. The menu opens at the lower
            // left corner of the drawn button, converted to screen coordinates.
            m->popup(saleList_->viewport()->mapToGlobal(SaleCardDelegate::actionRect(rect, SaleCardDelegate::menu).bottomLeft()));
            break;
        }
        // A click on the card outside its actions opens or closes its details.
        case SaleCardDelegate::none: sales_->toggleExpanded(index.row()); break;
        }
        return true;
    }
    return ClientPage::eventFilter(watched, event);
}

void ClientProfileScreen::printSale(const data::Sale& sale, bool roll) {
    documents::PrintOptions options;
    // Chooses between roll paper and the full page; the A4 entry of the card menu passes false.
    options.roll = roll;
    documents::ui::runOutput(this,
                             documents::SaleDocumentService::printSaleDocument(this, businessProfile(), sale, options));
}

void ClientProfileScreen::shareSaleOnWhatsApp(const data::Sale& sale) {
    const std::optional<QString> number = client_.phone ? client_.phone : sale.clientDocument;
    documents::ui::runOutput(
        this, documents::SaleDocumentService::shareReceiptOnWhatsApp(this, number, businessProfile(), sale));
}

void ClientProfileScreen::shareSalePdf(const data::Sale& sale) {
    documents::ui::runOutput(this, documents::SaleDocumentService::shareSaleDocumentPdf(businessProfile(), sale));
}

void ClientProfileScreen::showSaleDetail(const data::Sale& sale) {
    // Stays empty when the annulment is not offered; the dialog then gets no cancel action to run.
    documents::SaleDocumentService::Callback onCancel;
    if (offersAnnulment(sale)) {
        // The callback may be called after this page has been closed and deleted, so it holds a
        // guarded pointer and its own copy of the sale.
        QPointer<ClientProfileScreen> self(this);
        onCancel = [self, sale] {
            if (self) self->annul(sale);
        };
    }
    documents::ui::runOutput(
        this, documents::SaleDocumentService::showReceiptDialog(this, businessProfile(), sale, {}, onCancel));
}

QMenu* ClientProfileScreen::saleMenu(const data::Sale& sale) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("clientSaleMenu"));
    // The menu deletes itself on closing, so a caller must not keep the returned pointer past that
    // moment.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor icon = appliedTheme().scheme.onSurfaceVariant;
    QAction* a4 = menu->addAction(app::ui::materialIcon(QStringLiteral("picture_as_pdf"), icon, 20),
                                  QStringLiteral("Imprimir Factura A4"));
    a4->setObjectName(QStringLiteral("print_a4"));
    // The sale is captured by value because the variable in eventFilter is gone by the time an
    // entry is chosen.
    connect(a4, &QAction::triggered, this, [this, sale] { printSale(sale, false); });
    QAction* share = menu->addAction(app::ui::materialIcon(QStringLiteral("share"), icon, 20),
                                     QStringLiteral("Compartir Archivo PDF"));
    share->setObjectName(QStringLiteral("share_pdf"));
    connect(share, &QAction::triggered, this, [this, sale] { shareSalePdf(sale); });
    if (offersAnnulment(sale)) {
        menu->addSeparator();
        QAction* annulAction = menu->addAction(app::ui::materialIcon(QStringLiteral("cancel"), kRed, 20),
                                               QStringLiteral("Anular / Nota de Crédito"));
        annulAction->setObjectName(QStringLiteral("anular"));
        connect(annulAction, &QAction::triggered, this, [this, sale] { annul(sale); });
    }
    return menu;
}

// Takes its own copy of the sale and moves it on; the returned task is the one from
// annulClientSale.
QCoro::Task<void> ClientProfileScreen::annul(data::Sale sale) { return annulClientSale(this, std::move(sale)); }

void ClientProfileScreen::refreshPayments() {
    const auto& value = scope_.get<ClientsProviders>().clientPayments(client_.id).value();
    if (value.isLoading()) {
        // As with the sales, existing content stays visible during a reload, and the progress page
        // appears only when there is nothing to show yet.
        if (!paymentContent_) paymentPages_->setCurrentIndex(0);
        return;
    }
    if (paymentContent_) {
        // removeWidget only takes the page out of the stack and does not delete it, hence the
        // separate deletion. It is deferred because this can run while a button of the old list is
        // still handling its click.
        paymentPages_->removeWidget(paymentContent_);
        paymentContent_->hide();
        paymentContent_->deleteLater();
        paymentContent_ = nullptr;
    }
    // The error test comes first, so the data is not dereferenced when loading failed.
    if (value.hasError() || value.data->empty()) {
        auto* l = label(value.hasError() ? QStringLiteral("Error: ") + value.error
                                         : QStringLiteral("No hay pagos registrados."),
                        QStringLiteral("clientPaymentsEmpty"));
        l->setAlignment(Qt::AlignCenter);
        l->setProperty(kRoleProperty, QStringLiteral("muted"));
        paymentContent_ = l;
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("clientPaymentList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* host = new QFrame;
        host->setProperty(kRoleProperty, QStringLiteral("page"));
        auto* v = new QVBoxLayout(host);
        v->setContentsMargins(12, 12, 12, 12);
        v->setSpacing(8);
        for (const data::PaymentRecord& payment : *value.data) {
            auto* card = new QFrame;
            card->setObjectName(QStringLiteral("clientPayment_%1").arg(payment.id));
            card->setProperty(kRoleProperty, QStringLiteral("card"));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(14, 10, 10, 10);
            row->setSpacing(12);
            row->addWidget(roundBadge(QStringLiteral("attach_money"), kGreen, Qt::white, 40));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(label(dateTime(payment.date), {}, QStringLiteral("font-weight:bold;")));
            // Every card shows the client's present balance, not the one after that payment. That
            // is why setBalance and takeStoredClient rebuild this list too.
            auto* sub = label(QStringLiteral("Abono a deuda • Saldo cliente: ") + formatMoney(client_.balance));
            sub->setProperty(kRoleProperty, QStringLiteral("muted"));
            texts->addWidget(sub);
            row->addLayout(texts, 1);
            row->addWidget(label(QStringLiteral("+") + formatMoney(payment.amount), QStringLiteral("clientPaymentAmount"),
                                 QStringLiteral("color:%1;font-weight:bold;font-size:15px;").arg(kGreen.name())));
            auto* send = new QToolButton;
            send->setObjectName(QStringLiteral("clientPaymentWhatsApp"));
            send->setToolTip(QStringLiteral("Enviar recibo por WhatsApp"));
            send->setIcon(app::ui::materialIcon(QStringLiteral("chat"), kGreen, 22));
            send->setCursor(Qt::PointingHandCursor);
            // The handler keeps its own copy of the payment, as the list it came from can be
            // replaced by a reload.
            connect(send, &QToolButton::clicked, this, [this, payment] { sendPaymentReceiptOnWhatsApp(payment); });
            row->addWidget(send);
            v->addWidget(card);
        }
        v->addStretch(1);
        scroll->setWidget(host);
        paymentContent_ = scroll;
    }
    paymentPages_->addWidget(paymentContent_);
    paymentPages_->setCurrentWidget(paymentContent_);
}

void ClientProfileScreen::sendPaymentReceiptOnWhatsApp(const data::PaymentRecord& payment) {
    const QString message = paymentReceiptMessage(client_, payment, businessProfile().businessName);
    const QString link = documents::whatsAppLink(client_.phone.value_or(QString()), message);
    // The link is read as already percent-encoded text, so the escapes in the message are not
    // encoded a second time. Strict mode gives an invalid URL for malformed input instead of
    // trying to repair it.
    system::openExternalUrl(QUrl::fromEncoded(link.toUtf8(), QUrl::StrictMode));
}

void ClientProfileScreen::openMaps() {
    const QString address = client_.address.value_or(QString());
    // The button is only built for a client with an address; this check covers calls from
    // elsewhere.
    if (address.isEmpty()) return;
    system::openExternalUrl(googleMapsSearchLink(address));
}

void ClientProfileScreen::openEditForm() {
    // The form works on its own copy of the client, so nothing changes here until it reports a
    // successful save. A form closed without saving leaves the page as it was.
    ClientFormDialog* form = openClientForm(scope_, this, client_);
    QPointer<ClientProfileScreen> self(this);
    connect(form, &ClientFormDialog::clientSaved, this, [self](const data::Client& saved) {
        if (!self) return;
        self->client_ = saved;
        self->titleLabel()->setText(QStringLiteral("Perfil: ") + saved.name);
        // Name, phone, address and kind may all have changed, and the info part has no way to
        // update single labels, so it is rebuilt.
        self->rebuildInfo();
    });
}

void ClientProfileScreen::takeStoredClient() {
    const auto& value = scope_.get<ClientsProviders>().client(client_.id).value();
    // Two cases leave the page's copy in place: the provider has no data yet, or it has loaded and
    // found no such client.
    if (!value.hasData() || !*value.data) return;
    const data::Client& stored = **value.data;
    // Skips the rebuild when nothing relevant moved, for instance when the provider reports a
    // change with the same record. A change to another field, such as the phone, is noticed only
    // through lastUpdated.
    if (stored.balance == client_.balance && stored.name == client_.name && stored.lastUpdated == client_.lastUpdated)
        return;
    client_ = stored;
    titleLabel()->setText(QStringLiteral("Perfil: ") + client_.name);
    rebuildInfo();
    refreshPayments();
}

void ClientProfileScreen::setBalance(double balance) {
    // Changes only the page's copy and what it displays; storing the balance is the repository's
    // task and has to be done before.
    client_.balance = balance;
    rebuildInfo();
    refreshPayments();
}

QDialog* ClientProfileScreen::showAccountPaymentDialog() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("accountPaymentDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Saldar Deuda"));
    dialog->setFixedWidth(app::responsiveDialogWidth(this, 400));
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(12);
    v->addWidget(label(QStringLiteral("Saldar Deuda"), {}, QStringLiteral("font-size:20px;font-weight:bold;")));
    // The debt this dialog shows: the payment is taken only while it still stands.
    const double shown = client_.balance;
    v->addWidget(label(QStringLiteral("Deuda actual: ") + formatMoney(shown), QStringLiteral("accountPaymentDebt")));
    v->addWidget(label(QStringLiteral("Monto a pagar")));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(new QLabel(QStringLiteral("$ ")));
    auto* amount = new QLineEdit;
    amount->setObjectName(QStringLiteral("accountPaymentAmount"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount->setMinimumHeight(40);
    app::ui::makeMoneyField(amount);
    fieldRow->addWidget(amount, 1);
    v->addLayout(fieldRow);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("accountPaymentCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    // Inside a dialog, push buttons answer the Enter key by default. Turning that off for both
    // keeps Enter in the amount field from cancelling or registering a payment.
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(QStringLiteral("Registrar Pago"));
    confirm->setObjectName(QStringLiteral("accountPaymentConfirm"));
    confirm->setAutoDefault(false);
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    v->addLayout(actions);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog deletes itself on closing, so the handler checks this pointer before it touches
    // the dialog again.
    QPointer<QDialog> guard(dialog);
    connect(confirm, &QPushButton::clicked, this, [this, guard, amount, confirm, shown] {
        // The input passes three gates before anything is stored: it must be readable as an
        // amount, be greater than zero, and be acceptable against the debt shown. Each failure
        // returns with the dialog still open for a correction.
        const FieldNumber read = readAmountField(QStringLiteral("Monto a pagar"), amount->text());
        if (app::ui::sayIfRefused(this, read)) return;
        const double value = read.value.value_or(0);
        // An empty field reads as 0 and ends here without a message. Written as a negation, the
        // test also stops a value that is not a number.
        if (!(value > 0)) return;
        if (const auto refusal = data::paymentRefusal(value, shown)) {
            app::ui::showSnackBar(this, *refusal, app::ui::SnackKind::error);
            return;
        }
        // No second payment while this one is being stored.
        confirm->setEnabled(false);
        try {
            // The debt shown goes along with the amount, so the repository can compare it with the
            // stored one. If it throws, the button is enabled again and neither the balance nor
            // the providers are touched.
            scope_.get<ClientsProviders>().repository().registerAccountPayment(client_.id, value, shown);
        } catch (const std::exception& e) {
            confirm->setEnabled(true);
            app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
            return;
        }
        // Worked from the debt shown: 1500 less a payment of 500 leaves 1000, and a payment of
        // 1500 leaves 0. Rounding removes the tiny remainders of floating-point subtraction, and
        // setBalance below never gets a negative amount.
        const double left = roundMoney(shown - value);
        auto& providers = scope_.get<ClientsProviders>();
        auto& cash = scope_.get<cash::CashProviders>();
        // Invalidated only after the payment is stored, so a reload finds it. The cash register
        // providers are included because the shift figures they hold have to be read again after a
        // payment.
        providers.clients.invalidate();
        providers.clientPayments(client_.id).invalidate();
        cash.currentCashRegister.invalidate();
        cash.cashShiftSummary.invalidate();
        cash.openShiftSales.invalidate();
        // Shows the new balance at once instead of waiting for the stored client to be loaded
        // again.
        setBalance(left > 0 ? left : 0.0);
        if (guard) {
            guard->accept();
            app::ui::showSnackBar(this, QStringLiteral("Pago registrado correctamente"), app::ui::SnackKind::success);
        }
    });
    // open() shows the dialog modally but returns immediately, so the focus can be set and the
    // caller receives a dialog that is still open.
    dialog->open();
    amount->setFocus();
    return dialog;
}

ClientProfileScreen* openClientProfile(state::AppScope& scope, QWidget* from, data::Client client) {
    // The page owns itself and is deleted when closed; the returned pointer is only for use while
    // it is open.
    auto* page = new ClientProfileScreen(scope, std::move(client));
    pushPage(page, from);
    return page;
}

}  // namespace bk::clients::ui
