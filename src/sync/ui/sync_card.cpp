/*
 * Draws the state of the sync engine as a settings card and connects that engine to the rest of
 * the program. The card's heading is built once; everything below it is thrown away and built
 * again from the service's status and the stored log, on each signal of the service and after most
 * of the card's own actions. Button handlers call the service first and then let a rebuild show
 * the outcome, so widgets hold no state of their own. installSyncModule() creates the service that
 * the card, the shell service and the status provider find through SyncService::instance(), and
 * must run before they can show anything.
 */
#include "sync/ui/sync_card.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "app/sync_status.h"
#include "app/periodic_jobs.h"
#include "app/ui/controls.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "settings/ui/sections.h"
#include "settings/ui/settings_widgets.h"
#include "sync/terminal.h"
#include "sync/wire_json.h"

namespace bk::sync::ui {

namespace {

const QColor kOrange(0xFB, 0x8C, 0x00);
const QColor kBlueGrey(0x60, 0x7D, 0x8B);
const QColor kGreen(0x43, 0xA0, 0x47);
const QColor kAmber(0xFF, 0xB3, 0x00);
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kGrey(0x9E, 0x9E, 0x9E);

QLabel* dot(const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(12, 12);
    // A radius of 6 on a square of 12 pixels makes a full circle.
    label->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;").arg(color.name()));
    return label;
}

// Fonts of the theme may be set in pixels or in points.
void grow(QFont& f, int delta) {
    if (delta == 0) return;
    // Qt gives -1 for the unit a font was not set in, so the test finds the one in use and changes
    // that alone: 13 pixels with a delta of 2 become 15, and the points are left as they are.
    if (f.pixelSize() > 0) f.setPixelSize(f.pixelSize() + delta);
    else if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + delta);
}

QLabel* bold(const QString& text, QWidget* parent, int pointDelta = 0) {
    auto* label = app::ui::plainLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    grow(f, pointDelta);
    label->setFont(f);
    return label;
}

QLabel* grey(const QString& text, QWidget* parent) { return ::bk::settings::ui::mutedText(text, parent); }

QWidget* chip(const QString& text, QWidget* parent) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setObjectName(QStringLiteral("bkSyncChip"));
    const QColor tint = ::bk::app::ui::appliedTheme().scheme.primary;
    // The selector by object name limits the border and background to the chip itself; a rule
    // without it would also reach child widgets and the tooltip.
    label->setStyleSheet(
        QStringLiteral("QLabel#bkSyncChip{border:1px solid %1;border-radius:8px;padding:2px 8px;background:%2;}")
            .arg(::bk::app::ui::cssRgba(tint, 90), ::bk::app::ui::cssRgba(tint, 18)));
    return label;
}

}  // namespace

// Entries keep the order of the stored array, nothing is sorted here. An element that is not an
// object is skipped without losing the others: an array of an object, a 5 and another object gives
// two entries.
QList<QVariantMap> readSyncLog(const prefs::Preferences& preferences) {
    QList<QVariantMap> out;
    try {
        const auto stored = preferences.getString(kSyncLogKey);
        if (!stored) return out;
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
        // Malformed JSON does not throw in Qt: it gives a null document, which is not an array and
        // ends here. The catch below is for calls that do throw, such as a failed read of the
        // preferences.
        if (!doc.isArray()) return out;
        for (const QJsonValue& v : doc.array())
            if (v.isObject()) out << v.toObject().toVariantMap();
    } catch (const std::exception&) {
        // Entries gathered before the failure are dropped too, so the caller gets the whole log or
        // none of it.
        out.clear();
    }
    return out;
}

QString formatSyncTime(Instant at) {
    return at.toLocal().toString(QStringLiteral("dd/MM HH:mm"));
}

// The missing server is tested before the phase, so it hides an offline or syncing state. The
// pending count matters only when idle: with 3 changes waiting the text is "Sincronizando…" during
// a cycle and "Con cambios pendientes" after it.
QString syncStateText(const SyncStatus& status) {
    if (!status.serverConfigured) return QStringLiteral("No hay un servidor de la nube configurado.");
    switch (status.phase) {
        case SyncPhase::offline: return QStringLiteral("Sin conexión");
        case SyncPhase::syncing: return QStringLiteral("Sincronizando…");
        case SyncPhase::idle: break;
    }
    return status.pendingCount < 1 ? QStringLiteral("Al día") : QStringLiteral("Con cambios pendientes");
}

// Tests in the same order as syncStateText(); a change to one needs the same change in the other,
// or the dot and the text would disagree. Idle with 0 pending is green, with 1 or more amber.
QColor syncStateColor(const SyncStatus& status) {
    if (!status.serverConfigured) return kGrey;
    switch (status.phase) {
        case SyncPhase::offline: return kOrange;
        case SyncPhase::syncing: return kBlueGrey;
        case SyncPhase::idle: break;
    }
    return status.pendingCount < 1 ? kGreen : kAmber;
}

// Holds the service, the preferences and the clock by reference, so all three must outlive the
// card.
SyncStatusCard::SyncStatusCard(SyncService& service, prefs::Preferences& preferences, const Clock& clock,
                               QWidget* parent)
    : QWidget(parent), service_(service), preferences_(preferences), clock_(clock) {
    setObjectName(QStringLiteral("bkSyncStatusCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 32);
    column->setSpacing(12);
    column->addWidget(bold(QStringLiteral("Sincronización entre terminales"), this, 2));
    auto* intro = grey(QStringLiteral("Este equipo envía sus cambios al servidor y recibe los de las demás terminales "
                                      "al instante. Si no hay internet, todo queda guardado localmente y se reenvía "
                                      "automáticamente cuando vuelva la conexión."),
                       this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    // rebuild() empties and refills this inner widget only; the title and the introduction above
    // it stay.
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(12);
    column->addWidget(body_);
    column->addStretch(1);
    // With the card as context object, Qt drops both connections when the card is destroyed, so a
    // later signal cannot reach a dead card.
    connect(&service_, &SyncService::statusChanged, this, [this] { rebuild(); });
    connect(&service_, &SyncService::logChanged, this, [this] { rebuild(); });
    rebuild();
}

void SyncStatusCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    service_.countPendingChanges();
}

// Safe to call at any time after the constructor has made the body, also from a click on a button
// it is about to replace. Whatever must survive a rebuild has to live in a member or in the
// service, as the refusal text does.
void SyncStatusCard::rebuild() {
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A rebuild may run inside the clicked signal of one of these buttons, so the widget
            // is deleted later, from the event loop, and not under its own signal. Until then it
            // is still a child of the body, and hiding it keeps it from showing under the new one.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller, and deleting the item does not delete
        // its widget; both need their own release.
        delete item;
    }
    const SyncStatus& status = service_.status();

    // The status card.
    QFrame* card = ::bk::settings::ui::card(body_);
    card->setObjectName(QStringLiteral("bkSyncCard"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 14, 16, 14);
    cardColumn->setSpacing(10);
    auto* stateRow = new QHBoxLayout;
    stateRow->setSpacing(8);
    stateRow->addWidget(dot(syncStateColor(status), card));
    QLabel* state = bold(syncStateText(status), card);
    state->setObjectName(QStringLiteral("bkSyncState"));
    stateRow->addWidget(state);
    if (status.phase == SyncPhase::syncing) stateRow->addWidget(new ::bk::app::ui::ProgressRing(16, card));
    stateRow->addStretch(1);
    cardColumn->addLayout(stateRow);

    auto* pendingLines = new QGridLayout;
    // addLine and notice capture `lines` and `row` by reference. Further down `lines` is pointed
    // at a second grid and `row` set back to 0, so the same helper fills both grids, with the
    // chips between them.
    QGridLayout* lines = pendingLines;
    lines->setHorizontalSpacing(16);
    lines->setVerticalSpacing(6);
    int row = 0;
    auto addLine = [&](const QString& label, const QString& value, const char* name) {
        lines->addWidget(grey(label, card), row, 0);
        auto* v = app::ui::plainLabel(value, card);
        v->setObjectName(QString::fromLatin1(name));
        v->setWordWrap(true);
        lines->addWidget(v, row, 1);
        ++row;
    };
    addLine(QStringLiteral("Esta terminal"), service_.terminalId(), "bkSyncTerminal");
    // The counter number the receipts of this terminal print ("Caja 2 · N° 000021"),
    // asked for once the terminal syncs with the shop.
    const bool ask = status.serverConfigured && !service_.counterNumberChosen();
    lines->addWidget(grey(QStringLiteral("Número de caja"), card), row, 0);
    auto* counterRow = new QHBoxLayout;
    counterRow->setSpacing(8);
    auto* counter = new QSpinBox(card);
    counter->setObjectName(QStringLiteral("bkSyncCounterNumber"));
    counter->setRange(1, kMaxCounterNumber);
    counter->setPrefix(QStringLiteral("Caja "));
    // While the question is due the box starts at the service's proposal, else at the number in
    // use. Without a configured server the question is never due here, and the current number is
    // shown even if nobody chose it.
    counter->setValue(ask ? service_.proposedCounterNumber() : service_.counterNumber());
    counter->setToolTip(QStringLiteral("Cada computadora del comercio usa un número distinto: los comprobantes "
                                       "lo imprimen junto a su número propio."));
    counterRow->addWidget(counter);
    QPushButton* keep = ::bk::settings::ui::iconButton(ask ? QStringLiteral("Usar este número") : QStringLiteral("Cambiar"),
                                                       QStringLiteral("check"), QStringLiteral("bkSyncCounterSave"),
                                                       card, QStringLiteral("outlined"));
    counterRow->addWidget(keep);
    counterRow->addStretch(1);
    lines->addLayout(counterRow, row, 1);
    ++row;
    const auto notice = [&](const QString& text, const char* name, const QColor& color) {
        auto* label = app::ui::plainLabel(text, card);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        // Spans both columns, so a long notice wraps over the full width of the grid.
        lines->addWidget(label, row, 0, 1, 2);
        ++row;
    };
    if (ask)
        notice(QStringLiteral("Elegí el número de caja de esta computadora: cada computadora del comercio usa uno "
                              "distinto, así ningún comprobante repite el número de otro."),
               "bkSyncCounterAsk", QColor(0x8D, 0x5B, 0x00));
    // A reported clash counts only while this terminal still has that number: with a clash on 2
    // and the counter changed to 3, the notice goes away.
    if (status.sharedCounterNumber && *status.sharedCounterNumber == service_.counterNumber())
        notice(counterNumberSharedText(*status.sharedCounterNumber), "bkSyncCounterClash", kRed);
    // Shown again by each rebuild until a number is accepted, since a status change could
    // otherwise wipe the reason before it is read.
    if (counterRefusal_) notice(*counterRefusal_, "bkSyncCounterRefused", kRed);
    // The spin box is read again after the service call. Should that call signal a change, the
    // nested rebuild only schedules the old widgets for deletion, so the pointer holds until this
    // handler returns to the event loop.
    QObject::connect(keep, &QPushButton::clicked, this, [this, counter] {
        try {
            service_.chooseCounterNumber(counter->value());
            counterRefusal_.reset();
            ::bk::app::ui::showSnackBar(this, QStringLiteral("Esta computadora es la ") + counterName(counter->value()) + '.',
                                        ::bk::app::ui::SnackKind::success);
        } catch (const std::exception& e) {
            counterRefusal_ = errorText(e);
            ::bk::app::ui::showSnackBar(this, *counterRefusal_, ::bk::app::ui::SnackKind::error);
        }
        // Needed for both outcomes: it makes the refusal appear or disappear even when the service
        // signals nothing.
        rebuild();
    });
    addLine(QStringLiteral("Cambios pendientes de enviar"), QString::number(status.pendingCount), "bkSyncPending");
    lines->setColumnStretch(1, 1);
    cardColumn->addLayout(lines);
    // With nothing pending by collection the chip row is left out altogether, so it leaves no gap
    // between the grids.
    if (!status.pendingByCollection.empty()) {
        auto* chips = new QWidget(card);
        chips->setObjectName(QStringLiteral("bkSyncChips"));
        auto* flow = new ::bk::app::ui::FlowLayout(chips, 6);
        for (const auto& [key, count] : status.pendingByCollection)
            flow->addWidget(chip(key + QStringLiteral(": ") + QString::number(count), chips));
        cardColumn->addWidget(chips);
    }
    auto* moreLines = new QGridLayout;
    moreLines->setHorizontalSpacing(16);
    moreLines->setVerticalSpacing(6);
    // From here addLine writes to the second grid, starting again at its first row.
    lines = moreLines;
    row = 0;
    addLine(QStringLiteral("Última sincronización"),
            status.lastSyncAt ? formatSyncTime(*status.lastSyncAt) : QStringLiteral("nunca"), "bkSyncLast");
    // The retry time and the last error are shown only while offline; an error still kept in the
    // status during another phase stays hidden. Offline with no retry planned shows a dash.
    if (status.phase == SyncPhase::offline) {
        addLine(QStringLiteral("Próximo intento"),
                status.nextRetryAt ? formatSyncTime(*status.nextRetryAt) : QStringLiteral("—"), "bkSyncNext");
        if (status.lastError) addLine(QStringLiteral("Último error"), *status.lastError, "bkSyncError");
    }
    moreLines->setColumnStretch(1, 1);
    // Values of both grids aligned: the labels take the widest label's width.
    moreLines->setColumnMinimumWidth(0, 200);
    pendingLines->setColumnMinimumWidth(0, 200);
    cardColumn->addLayout(moreLines);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* now = ::bk::settings::ui::iconButton(QStringLiteral("Sincronizar ahora"), QStringLiteral("sync"),
                                                QStringLiteral("bkSyncNow"), card);
    // Keeps a second cycle from being started by hand during a running one. The status change that
    // ends the cycle rebuilds the card, and with it an enabled button.
    now->setEnabled(status.phase != SyncPhase::syncing);
    QPushButton* recount = ::bk::settings::ui::iconButton(QStringLiteral("Actualizar pendientes"), QStringLiteral("update"),
                                                    QStringLiteral("bkSyncRecount"), card, QStringLiteral("outlined"));
    buttons->addWidget(now);
    buttons->addWidget(recount);
    buttons->addStretch(1);
    cardColumn->addLayout(buttons);
    bodyLayout_->addWidget(card);

    QObject::connect(now, &QPushButton::clicked, this, [this] {
        // The card and the service are parameters, not captures: parameters are copied into the
        // coroutine's frame, while the captures of this temporary lambda would be gone after the
        // first suspension.
        [](QPointer<SyncStatusCard> self, SyncService* service) -> QCoro::Task<void> {
            co_await service->syncNow();
            // The settings may be closed while the cycle runs. The QPointer is then null, and the
            // coroutine ends without touching the card.
            if (!self) co_return;
            ::bk::app::ui::showSnackBar(self, QStringLiteral("Sincronización finalizada."), ::bk::app::ui::SnackKind::success);
            self->rebuild();
        }(QPointer<SyncStatusCard>(this), &service_);
    });
    QObject::connect(recount, &QPushButton::clicked, this, [this] {
        service_.countPendingChanges();
        // Shows the new count even if the recount raises no signal.
        rebuild();
    });

    // The activity log.
    auto* header = new QWidget(body_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 8, 0, 0);
    headerRow->addWidget(bold(QStringLiteral("Registro de actividad"), header));
    headerRow->addStretch(1);
    QPushButton* clear = ::bk::settings::ui::iconButton(QStringLiteral("Limpiar"), QStringLiteral("delete"),
                                                  QStringLiteral("bkSyncClearLog"), header, QStringLiteral("text"));
    headerRow->addWidget(clear);
    bodyLayout_->addWidget(header);
    // No rebuild here: on success the list changes through the service's signals connected in the
    // constructor. On failure the old entries stay in view and the snack bar tells why.
    QObject::connect(clear, &QPushButton::clicked, this, [this] {
        try {
            service_.clearLog();
        } catch (const std::exception& e) {
            ::bk::app::ui::showSnackBar(this, QStringLiteral("No se pudo borrar el registro de sincronización: ") +
                                                  errorText(e),
                                        ::bk::app::ui::SnackKind::error);
        }
    });

    // Read from the preferences on each rebuild, not from the service, so the list shows what is
    // stored.
    const QList<QVariantMap> log = readSyncLog(preferences_);
    auto* list = new QWidget(body_);
    list->setObjectName(QStringLiteral("bkSyncLog"));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(2);
    if (log.isEmpty()) {
        QLabel* empty = grey(QStringLiteral("Todavía no hay eventos registrados."), list);
        empty->setObjectName(QStringLiteral("bkSyncLogEmpty"));
        listColumn->addWidget(empty);
    }
    for (const QVariantMap& entry : log) {
        auto* rowWidget = new QWidget(list);
        rowWidget->setObjectName(QStringLiteral("bkSyncLogRow"));
        auto* rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(4, 4, 4, 4);
        rowLayout->setSpacing(10);
        const QVariant e = entry.value(QStringLiteral("e"));
        // Only a JSON true marks an error. toBool() alone would also take the number 1 or most
        // non-empty texts as true, so the type is checked first.
        const bool isError = e.typeId() == QMetaType::Bool && e.toBool();
        auto* icon = new QLabel(rowWidget);
        icon->setObjectName(isError ? QStringLiteral("bkSyncLogError") : QStringLiteral("bkSyncLogOk"));
        icon->setPixmap(::bk::app::ui::materialPixmap(isError ? QStringLiteral("error") : QStringLiteral("check_circle"),
                                                isError ? kRed : kGreen, 20));
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        const QVariant m = entry.value(QStringLiteral("m"));
        auto* message = app::ui::plainLabel(m.isValid() ? m.toString() : QString(), rowWidget);
        message->setWordWrap(true);
        texts->addWidget(message);
        const auto t = parseIsoDateTime(entry.value(QStringLiteral("t")).toString());
        // An entry whose time is missing or unreadable shows the time of this drawing instead.
        QLabel* when = grey(formatSyncTime(t ? t->at : clock_.now()), rowWidget);
        QFont small = when->font();
        grow(small, -1);
        when->setFont(small);
        texts->addWidget(when);
        rowLayout->addLayout(texts, 1);
        listColumn->addWidget(rowWidget);
    }
    bodyLayout_->addWidget(list);
}

namespace {

// Gives the card a settings page without margins, as the card brings its own, and supplies the
// process-wide preferences and clock. Qt's parent chain deletes the card with the page.
class SyncSection : public ::bk::settings::ui::SectionPage {
public:
    SyncSection(SyncService& service, QWidget* parent) : SectionPage(parent) {
        setObjectName(QStringLiteral("bkSettingsSyncSection"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(
            new SyncStatusCard(service, prefs::Preferences::instance(), SystemClock::instance(), this));
    }
};

}  // namespace

// Call it once at startup. It creates and registers the engine but does not start it: that is left
// to the shell service added below. The functions registered here look the instance up on each
// call and keep no pointer, so they cope with there being none.
void installSyncModule() {
    SyncServiceDeps deps;
    // A function and not a reference, so the database is looked up when the engine asks for it,
    // not while the module is being installed.
    deps.database = []() -> store::Database& { return data::database(); };
    auto* service = new SyncService(std::move(deps));
    SyncService::setInstance(service);

    app::SyncStatusSource::instance().provider = [] {
        // Translates the engine's status into the application's own type. Without an engine the
        // reader gets that type's default values.
        app::SyncStatus out;
        if (SyncService* s = SyncService::instance()) {
            const SyncStatus& st = s->status();
            // Offline and syncing are named; whatever else the phase holds is reported as idle, so
            // a new phase needs a branch of its own here.
            out.phase = st.phase == SyncPhase::offline   ? app::SyncPhase::offline
                        : st.phase == SyncPhase::syncing ? app::SyncPhase::syncing
                                                         : app::SyncPhase::idle;
            out.pendingCount = st.pendingCount;
            out.lastSync = st.lastSyncAt;
            out.lastError = st.lastError;
            out.serverConfigured = st.serverConfigured;
        }
        return out;
    };

    SyncService::holdForDatabaseReplacement();

    app::PeriodicJobs::instance().addService(app::ShellService{
        QStringLiteral("sync"),
        [] {
            if (SyncService* s = SyncService::instance()) s->start();
        },
        [] {
            if (SyncService* s = SyncService::instance()) s->stop();
        },
    });

    ::bk::app::ui::SettingsSectionEntry entry;
    entry.order = 11;
    entry.key = QStringLiteral("sincronizacion");
    entry.title = QStringLiteral("Sincronización");
    entry.permission = QStringLiteral("settings.view");
    entry.create = [](state::AppScope&, QWidget* parent, bool) -> QWidget* {
        // Without an engine there is no page, and the caller gets null.
        SyncService* s = SyncService::instance();
        return s ? new SyncSection(*s, parent) : nullptr;
    };
    ::bk::app::ui::SettingsSectionRegistry::instance().add(std::move(entry));
}

}  // namespace bk::sync::ui
