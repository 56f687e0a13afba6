/*
 * Tells whether a business profile can invoice through ARCA and shows the answer as a verdict with
 * one row per check. open() shows the dialog and starts run(), which clears the old outcome,
 * awaits the checks and stores either a report or an error text; redraw() then builds the body
 * anew from that state. Taking a voucher off the list goes the same way, through remove() and
 * another redraw(). Both coroutines work on a QPointer and ask alive() again after their wait,
 * because the dialog can be closed meanwhile; done() sets the flag that alive() reads.
 */
#include "invoicing/ui/arca_check_dialog.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "invoicing/ui/arca_setup_wizard.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"

namespace bk::invoicing::ui {

namespace {

using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

QLabel* plain(const QString& content, QWidget* parent, const QString& name = {}) {
    return app::ui::plainText(content, parent, name);
}

// A skipped check leaves the switch and takes the grey below. There is no default label, so a
// compiler that warns about incomplete switches can name a status added later without a case.
QColor statusColour(ArcaCheckStatus status) {
    switch (status) {
        case ArcaCheckStatus::ok:
            return app::ui::successColor();
        case ArcaCheckStatus::fail:
            return app::ui::dangerColor();
        case ArcaCheckStatus::warning:
            return app::ui::warningColor();
        case ArcaCheckStatus::skipped:
            break;
    }
    return QColor(0x9e, 0x9e, 0x9e);
}

// Has to cover the same statuses as statusColour(), since itemRow() joins the two into one pixmap:
// a skipped check, for example, is a grey remove_circle.
QString statusIcon(ArcaCheckStatus status) {
    switch (status) {
        case ArcaCheckStatus::ok:
            return QStringLiteral("check_circle");
        case ArcaCheckStatus::fail:
            return QStringLiteral("cancel");
        case ArcaCheckStatus::warning:
            return QStringLiteral("warning");
        case ArcaCheckStatus::skipped:
            break;
    }
    return QStringLiteral("remove_circle");
}

ArcaCheckDialog::Runner& runnerSlot() {
    static ArcaCheckDialog::Runner runner;
    return runner;
}

// Style sheets take the colour as text, with alpha on the same 0 to 255 scale as the other parts:
// red 10, green 20, blue 30 with alpha 30 gives "rgba(10, 20, 30, 30)", about 12% opaque.
QString tint(const QColor& c, int alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

}  // namespace

// Builds the parts that stay for the dialog's life. What depends on the checks is left to
// redraw(), called at the end while loading_, error_ and report_ are still unset, so the body
// starts empty. No check runs from here: open() starts the first one, and code that constructs the
// dialog directly has to call runChecks() itself.
ArcaCheckDialog::ArcaCheckDialog(QWidget* parent, data::BusinessProfile profile,
                                 std::optional<data::BusinessProfile> stored)
    : QDialog(parent),
      profile_(std::move(profile)),
      stored_(std::move(stored)),
      diagnostics_(std::make_unique<ArcaDiagnostics>()) {
    setObjectName(QStringLiteral("arcaCheckDialog"));
    const auto& scheme = app::ui::appliedTheme().scheme;
    // The shared frame: its body scrolls, so a long report never pushes the
    // buttons off a low screen.
    parts_ = app::ui::buildDialogFrame(this, QStringLiteral("Verificar facturación"), 620,
                                       QStringLiteral("monitor_heart"), scheme.primary);
    setMaximumHeight(app::scaledPanelHeight(parent, 0.9));
    // The monitor in a tinted circle.
    QLabel* icon = parts_.icon;
    icon->setObjectName(QStringLiteral("arcaCheckIcon"));
    // The 22px radius in the style below is half of these 44 pixels, which is what makes the
    // background a circle; the two change together.
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("monitor_heart"), scheme.primary, 24));
    app::ui::setOwnStyleSheet(icon,
                              QStringLiteral("background: %1; border-radius: 22px;").arg(tint(scheme.primary, 30)));
    parts_.header->setSpacing(12);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("arcaCheckClose"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setIconSize(QSize(24, 24));
    close->setToolTip(QStringLiteral("Cerrar"));
    app::ui::setThemedIcon(close, QStringLiteral("close"), QStringLiteral("onSurfaceVariant"), 24);
    connect(close, &QToolButton::clicked, this, [this] { reject(); });
    parts_.header->addWidget(close, 0, Qt::AlignTop);

    body_ = app::ui::scrollingBody(parts_, QStringLiteral("arcaCheckBody"));
    body_->setSpacing(10);

    // The row of actions: two at the left, copy and "Cerrar" at the right.
    QHBoxLayout* actions = parts_.actions;
    delete actions->takeAt(0);  // the frame's leading stretch
    retry_ = app::ui::dialogButton(parts_, QStringLiteral("Reintentar"), QStringLiteral("arcaCheckRetry"));
    auto* portal =
        app::ui::dialogButton(parts_, QStringLiteral("Abrir Portal ARCA"), QStringLiteral("arcaCheckPortal"));
    for (auto [b, iconName] : {std::pair{retry_, "refresh"}, std::pair{portal, "open_in_browser"}})
        app::ui::setThemedIcon(b, QString::fromLatin1(iconName), QStringLiteral("primary"), 18);
    connect(retry_, &QPushButton::clicked, this, [this] { runChecks(); });
    connect(portal, &QPushButton::clicked, this, [] { openArcaPortal(); });
    actions->addStretch(1);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("arcaCheckCopy"));
    copy_->setToolTip(QStringLiteral("Copiar diagnóstico"));
    copy_->setAutoRaise(true);
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setIconSize(QSize(22, 22));
    app::ui::setThemedIcon(copy_, QStringLiteral("content_copy"), QStringLiteral("primary"), 22);
    connect(copy_, &QToolButton::clicked, this, [this] { copyDiagnosis(); });
    actions->addWidget(copy_);
    auto* done = app::ui::dialogButton(parts_, QStringLiteral("Cerrar"), QStringLiteral("arcaCheckDone"));
    // An invalid QVariant removes the dynamic property, so this button is left without a variant.
    done->setProperty(kVariantProperty, QVariant());
    connect(done, &QPushButton::clicked, this, [this] { accept(); });
    redraw();
}

// The dialog owns itself through WA_DeleteOnClose, so the returned pointer dangles some time after
// closing; a caller that keeps it should hold a QPointer. QDialog::open() is written out in full
// because this static open() hides it.
ArcaCheckDialog* ArcaCheckDialog::open(QWidget* parent, data::BusinessProfile profile,
                                       std::optional<data::BusinessProfile> stored) {
    auto* dialog = new ArcaCheckDialog(parent, std::move(profile), std::move(stored));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->QDialog::open();
    dialog->runChecks();
    return dialog;
}

void ArcaCheckDialog::setRunner(Runner runner) {
    runnerSlot() = std::move(runner);
}

// accept() and reject() both end here. The flag is set first because deletion on close is
// deferred: for a while the QPointer is still valid although the dialog is finished, and alive()
// has to say no in that time too.
void ArcaCheckDialog::done(int result) {
    closed_ = true;
    QDialog::done(result);
}

QCoro::Task<void> ArcaCheckDialog::runChecks() {
    return run(QPointer<ArcaCheckDialog>(this));
}

// Static, with the QPointer taken by value, so the coroutine frame keeps its own copy and sees it
// turn null when the dialog is deleted during the wait. A member coroutine would resume with a
// bare this pointer.
QCoro::Task<void> ArcaCheckDialog::run(QPointer<ArcaCheckDialog> self) {
    if (!alive(self) || self->loading_) co_return;
    // loading_ is set before the first wait and cleared only once the outcome is stored, so a
    // second call in between returns at the check above.
    self->loading_ = true;
    self->error_.reset();
    self->report_.reset();
    self->redraw();
    std::optional<ArcaCheckReport> report;
    QString failure;
    try {
        const Runner& runner = runnerSlot();
        // The task is created inside the try, so an exception from the call itself becomes a
        // failure text just like one raised during the wait.
        auto checks = runner ? runner(self->profile_) : self->diagnostics_->runArcaChecks(self->profile_);
        report = co_await checks;
    } catch (const std::exception& e) {
        failure = bk::errorText(e);
        // Drops the first "Exception: ", which is 11 characters long, wherever it stands:
        // "Exception: sin respuesta" is shown as "sin respuesta". A text without it stays as it
        // is.
        const int at = failure.indexOf(QLatin1String("Exception: "));
        if (at >= 0) failure.remove(at, 11);
    }
    // Closed meanwhile: the result is dropped.
    if (!alive(self)) co_return;
    // Whatever the agency said, invoicing finds only what is stored.
    if (report && self->stored_)
        if (auto unsaved = unsavedSetupCheck(self->profile_, *self->stored_))
            report->checks.insert(report->checks.begin(), std::move(*unsaved));
    // Both were reset at the start, so just one holds a value now. Even an empty failure text
    // gives error_ a value, and redraw() then shows the error title instead of a blank body.
    if (report) self->report_ = std::move(report);
    else self->error_ = failure;
    self->loading_ = false;
    self->redraw();
}

// Does nothing until a report exists. On a closed dialog the text is still copied, and only the
// notice is left out.
void ArcaCheckDialog::copyDiagnosis() {
    if (!report_) return;
    QGuiApplication::clipboard()->setText(formatArcaDiagnosis(*report_));
    if (!closed_) app::ui::showSnackBar(this, kDiagnosisCopiedText, app::ui::SnackKind::success);
}

QCoro::Task<void> ArcaCheckDialog::removeVoucher(int index) {
    return remove(QPointer<ArcaCheckDialog>(this), index);
}

// Removes one voucher in two passes: it notes the text at the index, asks the user, then finds the
// voucher again before touching anything. The index counts within the vouchers of the check titled
// kUnsavedVouchersTitle, not within the checks.
QCoro::Task<void> ArcaCheckDialog::remove(QPointer<ArcaCheckDialog> self, int index) {
    if (!alive(self) || !self->report_) co_return;
    QString asked;
    for (const auto& i : self->report_->checks)
        if (i.title == kUnsavedVouchersTitle && index >= 0 && index < static_cast<int>(i.vouchers.size()))
            asked = i.vouchers[static_cast<size_t>(index)].text;
    // Covers a report without that check and an index out of range, negative ones included.
    if (asked.isEmpty()) co_return;
    auto confirm = app::ui::confirmDanger(self, QStringLiteral("arcaCheckRemoveDialog"),
                                          QStringLiteral("arcaCheckRemove"), QStringLiteral("Quitar comprobante"),
                                          QStringLiteral("¿Ya registraste este comprobante? Se quitará de la lista."),
                                          QStringLiteral("Quitar"), 440);
    const bool confirmed = co_await confirm;
    // While the question was open the dialog may have closed, or a new run may have reset report_.
    // References into the report are therefore taken only below this line.
    if (!confirmed || !alive(self) || !self->report_) co_return;
    auto& checks = self->report_->checks;
    const auto item = std::find_if(checks.begin(), checks.end(),
                                   [](const ArcaCheckItem& i) { return i.title == kUnsavedVouchersTitle; });
    if (item == checks.end() || index < 0 || index >= static_cast<int>(item->vouchers.size())) co_return;
    // The row asked about may have moved while the question was open.
    if (item->vouchers[static_cast<size_t>(index)].text != asked) co_return;
    try {
        // The stored voucher goes first and the row after it, so a failure here leaves the list in
        // step with what is kept.
        removeUnsavedVoucher(self->diagnostics_->service(), item->vouchers[static_cast<size_t>(index)]);
    } catch (const std::exception& e) {
        // Still kept: the row stays for another try.
        app::ui::showSnackBar(self, bk::errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    item->vouchers.erase(item->vouchers.begin() + index);
    if (item->vouchers.empty()) {
        checks.erase(item);
    } else {
        // The detail repeats the vouchers one per line, so it is rebuilt from those left: with A,
        // B and C, removing B gives A and C on two lines. With none left, the whole check was
        // dropped above.
        QStringList lines;
        for (const auto& v : item->vouchers) lines << v.text;
        item->detail = lines.join(QLatin1Char('\n'));
    }
    self->redraw();
}

// Builds one check as icon, title and body. The body is the detail text, or one line per voucher
// with its own button when there are vouchers; a hint box follows if the check carries a fix.
QWidget* ArcaCheckDialog::itemRow(const ArcaCheckItem& item, QWidget* parent) {
    const auto& scheme = app::ui::appliedTheme().scheme;
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("arcaCheckItem"));
    row->setProperty("status", statusTag(item.status));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setPixmap(app::ui::materialPixmap(statusIcon(item.status), statusColour(item.status), 24));
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = plain(item.title, row, QStringLiteral("arcaCheckItemTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    texts->addWidget(title);
    if (item.vouchers.empty()) {
        texts->addWidget(plain(item.detail, row, QStringLiteral("arcaCheckItemDetail")));
    } else {
        for (size_t i = 0; i < item.vouchers.size(); ++i) {
            auto* voucher = new QHBoxLayout;
            voucher->setSpacing(8);
            voucher->addWidget(plain(item.vouchers[i].text, row, QStringLiteral("arcaCheckVoucher")), 1);
            auto* remove = new QPushButton(QStringLiteral("Quitar"), row);
            remove->setObjectName(QStringLiteral("arcaCheckVoucherRemove"));
            // Buttons in a dialog are auto-default unless told otherwise, and Enter could then
            // press this one.
            remove->setAutoDefault(false);
            remove->setCursor(Qt::PointingHandCursor);
            remove->setProperty(kVariantProperty, QStringLiteral("text"));
            // The position is captured by value and holds only for the report drawn now. Removing
            // voucher 0 turns voucher 1 into 0, which is why remove() ends in a redraw() that
            // makes new buttons.
            connect(remove, &QPushButton::clicked, this, [this, i] { removeVoucher(static_cast<int>(i)); });
            voucher->addWidget(remove, 0, Qt::AlignTop);
            texts->addLayout(voucher);
        }
    }
    if (item.fixHint) {
        auto* box = new QFrame(row);
        box->setObjectName(QStringLiteral("arcaCheckHint"));
        // The rule names the box because QLabel is itself a QFrame: a plain QFrame rule would
        // paint the labels inside as well.
        box->setStyleSheet(QStringLiteral("QFrame#arcaCheckHint { background: %1; border-radius: 8px; }")
                               .arg(tint(scheme.primary, 18)));
        auto* hint = new QVBoxLayout(box);
        hint->setContentsMargins(12, 8, 12, 8);
        hint->setSpacing(2);
        auto* head = plain(QStringLiteral("Cómo solucionarlo"), box);
        head->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px; color: %1;").arg(scheme.primary.name()));
        hint->addWidget(head);
        hint->addWidget(plain(*item.fixHint, box, QStringLiteral("arcaCheckItemHint")));
        texts->addWidget(box);
    }
    line->addLayout(texts, 1);
    return row;
}

// Replaces the whole body from the current state, in the order loading, error, report; with none
// of them the content stays empty. The buttons outside the body are only updated. It has to follow
// a change to any of the three.
void ArcaCheckDialog::redraw() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("arcaCheckContent"));
    app::ui::setOwnStyleSheet(content, QStringLiteral("background: transparent;"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    if (loading_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new app::ui::ProgressRing(28, content));
        row->addWidget(plain(QStringLiteral("Consultando el estado en ARCA..."), content,
                             QStringLiteral("arcaCheckLoading")),
                       1);
        column->addLayout(row);
    } else if (error_) {
        auto* head = plain(QStringLiteral("No se pudo consultar ARCA."), content, QStringLiteral("arcaCheckErrorTitle"));
        head->setStyleSheet(
            QStringLiteral("font-weight: bold; color: %1;").arg(app::ui::appliedTheme().scheme.error.name()));
        column->addWidget(head);
        column->addWidget(plain(*error_, content, QStringLiteral("arcaCheckErrorText")));
    } else if (report_) {
        const bool ready = report_->isReady();
        const QColor colour = ready ? app::ui::successColor() : app::ui::warningColor();
        auto* banner = new QFrame(content);
        banner->setObjectName(QStringLiteral("arcaCheckVerdict"));
        banner->setStyleSheet(QStringLiteral("QFrame#arcaCheckVerdict { background: %1; border: 1px solid %2; "
                                             "border-radius: 10px; }")
                                  .arg(tint(colour, 30), tint(colour, 120)));
        auto* line = new QHBoxLayout(banner);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(10);
        auto* icon = new QLabel(banner);
        icon->setPixmap(app::ui::materialPixmap(ready ? QStringLiteral("verified") : QStringLiteral("error"), colour, 26));
        line->addWidget(icon);
        auto* verdict = plain(ready ? QStringLiteral("Todo listo para facturar en ARCA.")
                                    : QStringLiteral("Hay pasos pendientes antes de poder facturar."),
                              banner, QStringLiteral("arcaCheckVerdictText"));
        verdict->setStyleSheet(QStringLiteral("font-weight: bold; color: %1; background: transparent; border: none;")
                                   .arg(colour.darker(120).name()));
        line->addWidget(verdict, 1);
        column->addWidget(banner);
        for (const auto& item : report_->checks) column->addWidget(itemRow(item, content));
    }
    column->addStretch(1);
    if (shown_) {
        // The old content is deleted at once, not later from the event loop, so only the new one
        // counts when the height is fitted below.
        body_->removeWidget(shown_);
        delete shown_;
    }
    shown_ = content;
    body_->addWidget(content);
    content->show();  // now, not at the next turn of the loop: measured below

    retry_->setEnabled(!loading_);
    copy_->setVisible(report_.has_value());
    // As tall as the content needs, up to the panel's height; the rest scrolls.
    app::ui::fitDialogHeight(this);
    // It opened as tall as "Consultando…": grown by the report, it is
    // centred again, or its bottom would pass the window's.
    if (isVisible() && parentWidget()) {
        const QWidget* window = parentWidget()->window();
        const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QRect frame = frameGeometry();
        // Only the vertical place changes. In a window 800 high whose top is at 100, a 600 high
        // dialog goes to 100 + 200 / 2 = 200. One 900 high would come out at 50, above the window,
        // so the maximum holds it at 100.
        move(frame.x(), std::max(area.top(), area.top() + (area.height() - frame.height()) / 2));
    }
}

}  // namespace bk::invoicing::ui
