#include "clients/ui/clients_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/controls.h"
#include "app/ui/screen_guides.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/directory_screen.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/row_press.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "clients/client_form_opener.h"
#include "clients/clients_repository.h"
#include "clients/ui/client_form.h"
#include "clients/ui/client_profile.h"
#include "clients/ui/tracking_screen.h"
#include "documents/ui/dialog_support.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "data/balance.h"

namespace bk::clients::ui {

namespace {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

const QString kManage = QStringLiteral("clients.manage");
const QColor kRed(0xe5, 0x39, 0x35);
const QColor kBlue(0x1e, 0x88, 0xe5);
const QColor kGreen(0x2e, 0x7d, 0x32);

QCoro::Task<bool> confirmDelete(QWidget* parent, QString name, QString title, QString text, QString confirmText) {
    return app::ui::confirmDanger(parent, name, name, title, text, confirmText, 420);
}

}  // namespace

void install() {
    app::ui::ModuleEntry entry;
    entry.index = 4;
    entry.key = QStringLiteral("clients");
    entry.title = QStringLiteral("Clientes");
    entry.iconName = QStringLiteral("people");
    entry.viewPermission = QStringLiteral("clients.view");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new ClientsScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
    installTrackingScreen();
    setClientFormOpener([](state::AppScope& scope, QWidget* from, std::optional<data::Client> client,
                           std::function<void()> closed) {
        ClientFormDialog* form = openClientForm(scope, from, std::move(client));
        // Once the page is gone, so the focus it held has moved on already.
        QObject::connect(form, &QObject::destroyed, [closed] {
            if (closed) closed();
        });
    });
}

// ------------------------------------------------------------------ card

QRect ClientCardDelegate::deleteRect(const QRect& card) {
    const QRect inner = card.adjusted(12, 4, -12, -4);
    return QRect(inner.right() - 48, inner.center().y() - 20, 40, 40);
}

QSize ClientCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight};
}

void ClientCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const ClientListModel*>(index.model());
    const data::Client& c = model->clientAt(index.row());
    const auto& theme = appliedTheme();
    const auto& s = theme.scheme;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(12, 4, -12, -4);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p->fillPath(path, (option.state & QStyle::State_MouseOver) ? theme.cardColor.darker(103) : theme.cardColor);
    p->setPen(QPen(s.outlineVariant, 1));
    p->drawPath(path);

    const bool selecting = model->selectionMode();
    const QRect lead(card.left() + 16, card.center().y() - 20, 40, 40);
    if (selecting) {
        const QRect box(lead.center().x() - 11, lead.center().y() - 11, 22, 22);
        const bool ticked = model->isSelected(c.id);
        p->setPen(QPen(ticked ? s.primary : s.onSurfaceVariant, 2));
        p->setBrush(ticked ? s.primary : Qt::transparent);
        p->drawRoundedRect(box, 3, 3);
        if (ticked) p->drawPixmap(box, app::ui::materialPixmap(QStringLiteral("check"), s.onPrimary, 22));
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(data::owesSomething(c.balance) ? kRed : kBlue);
        p->drawEllipse(lead);
        p->drawPixmap(lead.adjusted(8, 8, -8, -8), app::ui::materialPixmap(QStringLiteral("person"), Qt::white, 24));
    }

    const bool trailing = model->canManage() && !selecting;
    const int textLeft = lead.right() + 16;
    const int textRight = trailing ? deleteRect(option.rect).left() - 8 : card.right() - 16;
    const int width = std::max(10, textRight - textLeft);
    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(15);
    QFont normal = option.font;
    normal.setPixelSize(13);
    int y = card.top() + 10;
    p->setFont(bold);
    p->setPen(s.onSurface);
    const QFontMetrics bm(bold);
    p->drawText(QRect(textLeft, y, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(c.name, Qt::ElideRight, width));
    y += bm.height() + 2;
    p->setFont(normal);
    p->setPen(s.onSurfaceVariant);
    const QFontMetrics nm(normal);
    const QString line = c.accountType + QStringLiteral(" | DNI: ") + c.documentNumber;
    p->drawText(QRect(textLeft, y, width, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(line, Qt::ElideRight, width));
    y += nm.height() + 2;
    QFont debtFont = normal;
    debtFont.setBold(true);
    p->setFont(debtFont);
    p->setPen(data::owesSomething(c.balance) ? s.error : kGreen);
    p->drawText(QRect(textLeft, y, width, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Deuda: ") + formatMoney(c.balance));

    if (trailing) {
        const QRect del = deleteRect(option.rect);
        p->drawPixmap(del.adjusted(8, 8, -8, -8), app::ui::materialPixmap(QStringLiteral("delete"), kRed, 24));
    }
    p->restore();
}

// ------------------------------------------------------------------ screen

ClientsScreen::ClientsScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("clientsScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const QColor iconColor = appliedTheme().titleBar.iconColor;
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("clientsTitleBar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 12, 10);
    barRow->setSpacing(6);
    title_ = new QLabel(QStringLiteral("Directorio de clientes"));
    title_->setObjectName(QStringLiteral("clientsTitle"));
    title_->setProperty(kRoleProperty, QStringLiteral("title"));
    barRow->addWidget(title_, 1);
    bulk_ = app::ui::directoryBarButton(QStringLiteral("clientsBulk"), QStringLiteral("checklist"), QStringLiteral("Eliminar en masa"),
                      iconColor);
    selectAll_ = app::ui::directoryBarButton(QStringLiteral("clientsSelectAll"), QStringLiteral("select_all"),
                                             QStringLiteral("Seleccionar todo lo visible"), iconColor);
    cancelSelection_ = app::ui::directoryBarButton(QStringLiteral("clientsCancelSelection"), QStringLiteral("close"),
                                                   QStringLiteral("Cancelar selección"), iconColor);
    deleteSelected_ = app::ui::directoryBarButton(QStringLiteral("clientsDeleteSelected"), QStringLiteral("delete"),
                                                  QStringLiteral("Eliminar seleccionados"), kRed);
    for (auto* b : {bulk_, selectAll_, cancelSelection_, deleteSelected_}) barRow->addWidget(b);
    barRow->addWidget(new app::ui::ScreenGuideButton(kClientsGuideId, clientsGuideAnchors(), bar));
    connect(bulk_, &QToolButton::clicked, this, &ClientsScreen::startSelection);
    connect(selectAll_, &QToolButton::clicked, this, &ClientsScreen::selectAllVisible);
    connect(cancelSelection_, &QToolButton::clicked, this, &ClientsScreen::cancelSelection);
    connect(deleteSelected_, &QToolButton::clicked, this, [this] { bulkDeleteClients(); });
    root->addWidget(bar);

    auto* body = new QFrame;
    body->setObjectName(QStringLiteral("clientsBody"));
    body->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    search_ = app::ui::addDirectorySearch(column, QStringLiteral("clientsSearch"),
                                          QStringLiteral("Buscar cliente por Nombre o DNI/CUIT..."));
    connect(search_, &QLineEdit::textChanged, this, &ClientsScreen::setSearchText);

    pages_ = new QStackedWidget;
    loading_ = app::ui::progressPage();
    loading_->setObjectName(QStringLiteral("clientsLoading"));
    pages_->addWidget(loading_);
    auto centred = [this](const QString& name) {
        QLabel* l = app::ui::mutedMessage(name);
        pages_->addWidget(l);
        return l;
    };
    error_ = centred(QStringLiteral("clientsError"));
    empty_ = centred(QStringLiteral("clientsEmpty"));
    empty_->setText(QStringLiteral("Aún no hay clientes registrados. Usa el botón + para agregar uno."));
    noMatch_ = centred(QStringLiteral("clientsNoMatch"));
    noMatch_->setText(QStringLiteral("No se encontraron clientes con esa búsqueda."));
    model_ = new ClientListModel(this);
    list_ = app::ui::newDirectoryList(QStringLiteral("clientsList"), model_, new ClientCardDelegate);
    list_->setUniformItemSizes(true);
    auto* presses = new app::ui::RowPressTracker(list_, kLongPressMs, this);
    connect(presses, &app::ui::RowPressTracker::longPressed, this, &ClientsScreen::longPress);
    connect(presses, &app::ui::RowPressTracker::tapped, this, &ClientsScreen::tap);
    pages_->addWidget(list_);
    column->addWidget(pages_, 1);
    root->addWidget(body, 1);

    fab_ = app::ui::newDirectoryFab(QStringLiteral("clientsNewClient"), QStringLiteral("Nuevo Cliente"), this);
    connect(fab_, &QToolButton::clicked, this, &ClientsScreen::openNewClientForm);

    QPointer<ClientsScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.clearScreen(kClientsGuideId);
    guides.registerTarget(kClientsGuideId,
                          {kGuideClientSearch, {},
                           QStringLiteral("Buscá clientes por nombre o por DNI/CUIT. También funciona con el código "
                                          "de barras de la credencial."),
                           [self]() -> QWidget* { return self ? self->search_ : nullptr; }});
    guides.registerTarget(kClientsGuideId,
                          {kGuideNewClient, {},
                           QStringLiteral("Cargá un cliente nuevo con sus datos y DNI/CUIT. Necesitás permiso de "
                                          "gestión de clientes."),
                           [self]() -> QWidget* { return self && self->fab_->isVisible() ? self->fab_ : nullptr; }});
    guides.registerTarget(kClientsGuideId,
                          {kGuideFirstClient, {},
                           QStringLiteral("Tocá un cliente para ver su perfil, saldo, cuenta corriente y historial de "
                                          "compras."),
                           [self]() -> QWidget* {
                               return self && self->list_->isVisible() && self->model_->rowCount() > 0
                                          ? self->list_->viewport()
                                          : nullptr;
                           }});

    app::ui::GuideService::instance().scheduleScreenGuide(this, kClientsGuideId, clientsGuideAnchors());

    connect(&scope_.get<ClientsProviders>().clients, &state::Provider::changed, this, &ClientsScreen::refresh);
    connect(&scope_.get<app::PermissionProviders>().permissionSet, &state::Provider::changed, this,
            &ClientsScreen::refresh);
    refresh();
}

bool ClientsScreen::canManage() const { return app::hasPermission(scope_, kManage); }

void ClientsScreen::refresh() {
    // A provider read for the first time may settle at once and call back here.
    if (refreshing_) return;
    refreshing_ = true;
    const auto& value = scope_.get<ClientsProviders>().clients.value();
    refreshing_ = false;
    if (!canManage() && selection_.active()) selection_.leave();
    if (value.isLoading()) {
        if (model_->totalCount() == 0) pages_->setCurrentWidget(loading_);
    } else if (value.hasError()) {
        error_->setText(QStringLiteral("Error: ") + value.error);
        pages_->setCurrentWidget(error_);
    } else {
        model_->setClients(*value.data);
    }
    refreshBar();
}

void ClientsScreen::refreshBar() {
    const bool manage = canManage();
    const bool selecting = selection_.active();
    model_->setSelection(&selection_.ids(), selecting, manage);
    title_->setText(selecting ? QString::number(selection_.ids().size()) + QStringLiteral(" clientes seleccionados")
                              : QStringLiteral("Directorio de clientes"));
    bulk_->setVisible(!selecting && manage);
    selectAll_->setVisible(selecting);
    cancelSelection_->setVisible(selecting);
    deleteSelected_->setVisible(selecting);
    deleteSelected_->setEnabled(!selection_.ids().isEmpty());
    fab_->setVisible(manage);
    const auto& value = scope_.get<ClientsProviders>().clients.value();
    if (value.hasData()) app::ui::showDirectoryPage(pages_, *model_, empty_, noMatch_, list_);
    app::ui::placeDirectoryFab(fab_);
    list_->viewport()->update();
}

void ClientsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    app::ui::placeDirectoryFab(fab_);
}

void ClientsScreen::setSearchText(const QString& text) {
    if (search_->text() != text) search_->setText(text);
    model_->setSearch(text);
    refreshBar();
}

QRect ClientsScreen::cardRect(int64_t clientId) const {
    for (int row = 0; row < model_->rowCount(); ++row)
        if (model_->clientAt(row).id == clientId) return list_->visualRect(model_->index(row));
    return {};
}

void ClientsScreen::startSelection() {
    if (!canManage()) return;
    selection_.start();
    refreshBar();
}

void ClientsScreen::cancelSelection() {
    selection_.leave();
    refreshBar();
}

void ClientsScreen::selectAllVisible() {
    selection_.add(model_->visibleIds());
    refreshBar();
}

void ClientsScreen::tap(int row, const QPoint& pos) {
    if (row < 0 || row >= model_->rowCount()) return;
    const data::Client client = model_->clientAt(row);
    if (canManage() && !selection_.active() &&
        ClientCardDelegate::deleteRect(list_->visualRect(model_->index(row))).contains(pos)) {
        deleteOne(client);
        return;
    }
    if (selection_.active()) {
        selection_.toggle(client.id);
        refreshBar();
        return;
    }
    openProfile(client);
}

void ClientsScreen::longPress(int row) {
    if (!canManage() || row < 0 || row >= model_->rowCount()) return;
    selection_.startWith(model_->clientAt(row).id);
    refreshBar();
}

void ClientsScreen::openNewClientForm() {
    if (!canManage()) return;
    openClientForm(scope_, this, std::nullopt);
}

void ClientsScreen::openProfile(const data::Client& client) {
    ClientProfileScreen* page = openClientProfile(scope_, this, client);
    QPointer<ClientsScreen> self(this);
    connect(page, &ClientPage::pageClosed, this, [self] {
        if (self) self->scope_.get<ClientsProviders>().clients.invalidate();
    });
}

QCoro::Task<void> ClientsScreen::deleteOne(data::Client client) {
    QPointer<ClientsScreen> self(this);
    auto asking = confirmDelete(this, QStringLiteral("clientDeleteDialog"), QStringLiteral("Eliminar Cliente"),
                                QStringLiteral("¿Estás seguro de que deseas eliminar a \"") + client.name +
                                    QStringLiteral("\"?"),
                                QStringLiteral("Eliminar"));
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    try {
        scope_.get<ClientsProviders>().repository().deleteClient(client.id);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    scope_.get<ClientsProviders>().clients.invalidate();
}

QCoro::Task<void> ClientsScreen::bulkDeleteClients() {
    const int n = int(selection_.ids().size());
    if (n == 0) co_return;
    QPointer<ClientsScreen> self(this);
    const QString count = QString::number(n);
    auto asking = confirmDelete(this, QStringLiteral("clientsBulkDeleteDialog"),
                                QStringLiteral("Eliminar ") + count + QStringLiteral(" clientes"),
                                QStringLiteral("Se eliminarán los ") + count +
                                    QStringLiteral(" clientes seleccionados. Las ventas y los pagos históricos se "
                                                   "conservan (el borrado es lógico y viaja a las otras terminales)."),
                                QStringLiteral("Eliminar (") + count + QStringLiteral(")"));
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    const std::vector<int64_t> ids(selection_.ids().begin(), selection_.ids().end());
    try {
        scope_.get<ClientsProviders>().repository().deleteClients(ids);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    scope_.get<ClientsProviders>().clients.invalidate();
    if (!self) co_return;
    selection_.leave();
    refreshBar();
    app::ui::showSnackBar(this, count + QStringLiteral(" clientes eliminados."), app::ui::SnackKind::error);
}

}  // namespace bk::clients::ui
