/*
 * Builds the two-step first-start form, business data and then the administrator account, and
 * stores both at the end. The pages are built once and only shown or hidden, so typed values
 * survive moving between steps; step_ decides which page, chip colours and focus apply, and
 * goToStep() keeps them in line. The first step is checked on leaving it, the second in
 * finishSetupWizard(), which hashes the secrets off the main thread, writes the profile and user,
 * and then updates the session. Google sign-in may fill in name and email. Both coroutines can
 * outlive the widget, so they check a QPointer after each wait.
 */
#include "app/ui/setup_wizard.h"

#include <QComboBox>
#include <QEvent>
#include <QFuture>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <utility>

#include "app/credentials.h"
#include "app/google_sign_in.h"
#include "app/session.h"
#include "app/ui/app_logo.h"
#include "app/ui/form_field.h"
#include "app/ui/google_badge.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/root_app.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "app/user_repository.h"
#include "data/business_profile.h"
#include "data/database_service.h"
#include "data/query_steps.h"
#include "data/user.h"
#include "platform/core/errors.h"
#include "app/business_profile_repository.h"

namespace bk::app::ui {

namespace {

constexpr int kCardMaxWidth = 680;
constexpr int kLogoSize = 44;
// Below this width the side-by-side rows of a step stack up.
constexpr int kRowMinWidth = 450;
const QColor kDoneGreen(0x16, 0xA3, 0x4A);

// Lays its children out again whenever its width crosses `threshold`.
class WidthSwitch : public QWidget {
public:
    // The caller has to call arrange(true) once after adding the children: wide_ starts as true,
    // so resizeEvent() does nothing until the width first falls below the threshold. With a
    // threshold of 450, 450 is still wide and 449 is narrow.
    WidthSwitch(int threshold, std::function<void(QGridLayout*, bool wide)> arrange, QWidget* parent)
        : QWidget(parent), threshold_(threshold), arrange_(std::move(arrange)), grid_(new QGridLayout(this)) {
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(12);
        grid_->setVerticalSpacing(12);
    }
    void arrange(bool wide) {
        wide_ = wide;
        while (grid_->count() > 0) delete grid_->takeAt(0);
        // takeAt() removes the layout items, not the widgets, which stay children of this row and
        // are placed again by arrange_. Column stretches outlive the items, so they are set back
        // to 0 here; the loop covers the three columns the arrangements use, and one with a fourth
        // column needs a higher bound.
        for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, 0);
        arrange_(grid_, wide);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        const bool wide = width() >= threshold_;
        // Only a change of side rebuilds the grid, so dragging the window's edge does not lay it
        // out anew at every pixel.
        if (wide != wide_) arrange(wide);
    }

private:
    int threshold_;
    std::function<void(QGridLayout*, bool)> arrange_;
    QGridLayout* grid_;
    bool wide_ = true;
};

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setProperty(kRoleProperty, QStringLiteral("heading"));
    return label;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setProperty(kRoleProperty, QStringLiteral("muted"));
    label->setStyleSheet(QStringLiteral("font-size: 14px;"));
    label->setWordWrap(true);
    return label;
}

// The row of a step's buttons: "Atrás" at the left and the main button at the
// right, or, when narrow, the main button above "Atrás", both full width.
WidthSwitch* buttonRow(QPushButton* back, QPushButton* main, QWidget* parent) {
    // `back` may be null, as on the first step. The stretch on the empty middle column then still
    // pushes the main button to the right.
    auto* row = new WidthSwitch(
        kRowMinWidth,
        [back, main](QGridLayout* grid, bool wide) {
            if (wide) {
                if (back) grid->addWidget(back, 0, 0, Qt::AlignLeft);
                grid->setColumnStretch(1, 1);
                grid->addWidget(main, 0, 2, Qt::AlignRight);
            } else {
                grid->addWidget(main, 0, 0);
                if (back) grid->addWidget(back, 1, 0);
            }
        },
        parent);
    if (back) back->setParent(row);
    main->setParent(row);
    row->arrange(true);
    return row;
}

QPushButton* mainButton(const QString& icon, const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    setThemedIcon(button, icon, QStringLiteral("onPrimary"));
    button->setObjectName(name);
    button->setMinimumHeight(44);
    return button;
}

// " ARS " gives "ARS"; text of blanks alone gives the fallback.
QString trimmedOr(const QString& text, const QString& fallback) {
    const QString t = text.trimmed();
    return t.isEmpty() ? fallback : t;
}

}  // namespace

// The order is the one the box shows. "$" has to stay in the list, as it is the choice preselected
// when no currency is set.
const QStringList& wizardCurrencyChoices() {
    static const QStringList choices = {
        QStringLiteral("$"),   QStringLiteral("ARS"), QStringLiteral("USD"), QStringLiteral("EUR"),
        QStringLiteral("CLP"), QStringLiteral("MXN"), QStringLiteral("COP"), QStringLiteral("PEN"),
    };
    return choices;
}

SetupWizard::SetupWizard(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("bkSetupWizard"));
    auto* outerColumn = new QVBoxLayout(this);
    outerColumn->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which is what makes the WidthSwitch rows notice a
    // narrow window. The scroll area keeps the whole form within reach when the window is low.
    scroll->setWidgetResizable(true);
    outerColumn->addWidget(scroll);

    auto* card = addCentredCard(scroll, QStringLiteral("bkWizard"), kCardMaxWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    logo_ = new QLabel(card);
    logo_->setFixedSize(kLogoSize, kLogoSize);
    logo_->setPixmap(appLogoPixmap(kLogoSize, 10));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QString::fromUtf8(kAppTitle), card);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    subtitle_ = new QLabel(card);
    subtitle_->setObjectName(QStringLiteral("bkWizardSubtitle"));
    subtitle_->setProperty(kRoleProperty, QStringLiteral("muted"));
    subtitle_->setStyleSheet(QStringLiteral("font-size: 13px;"));
    subtitle_->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(subtitle_);
    header->addWidget(logo_, 0, Qt::AlignVCenter);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Step indicator.
    auto* indicator = new QHBoxLayout;
    indicator->setSpacing(8);
    const QString names[kWizardStepCount] = {QStringLiteral("Negocio"), QStringLiteral("Administrador")};
    for (int i = 0; i < kWizardStepCount; ++i) {
        auto* chip = new QPushButton(QStringLiteral("%1. %2").arg(i + 1).arg(names[i]), card);
        chip->setObjectName(QStringLiteral("bkWizardChip%1").arg(i + 1));
        chip->setMinimumHeight(34);
        // Chips only lead back. On step 2 the first chip passes, since 1 < 2, and the second does
        // not; going forward is left to continueToAdmin(), which checks the name.
        connect(chip, &QPushButton::clicked, this, [this, i] {
            // Only a completed step can be reopened.
            if (i + 1 < step_) goToStep(i + 1);
        });
        chips_[i] = chip;
        if (i > 0) {
            // The pointer keeps the last connector made, which is enough for the two steps named
            // here. With a third step, refreshStep() would need one pointer for each connector.
            connector_ = new QFrame(card);
            connector_->setObjectName(QStringLiteral("bkWizardConnector"));
            connector_->setFixedHeight(2);
            connector_->setMinimumWidth(24);
            indicator->addWidget(connector_, 1, Qt::AlignVCenter);
        }
        indicator->addWidget(chip);
    }
    column->addLayout(indicator);

    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: palette(mid); border: none;"));
    column->addWidget(divider);

    // Only the current step is shown, so the card takes that step's height.
    steps_ = card;
    // Both builders parent their page to steps_, so it has to be set before they run.
    stepPages_[0] = buildBusinessStep();
    stepPages_[1] = buildAdminStep();
    for (QWidget* page : stepPages_) column->addWidget(page);


    // Has to come after the chips, the connector and the pages exist, since it touches all of
    // them.
    refreshStep();
    followTheme(scope_, this, [this] { refreshTheme(); });
}

SetupWizard::~SetupWizard() {
    // Tells a sign-in still under way to stop. Its coroutine finds the QPointer null when it
    // resumes and returns without touching the members.
    if (googleCancel_) googleCancel_->cancel();
}

QWidget* SetupWizard::buildBusinessStep() {
    auto* page = new QWidget(steps_);
    page->setObjectName(QStringLiteral("bkWizardStep1"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(heading(QStringLiteral("Identidad de tu Negocio"), page));
    column->addWidget(note(QStringLiteral("Configura los datos comerciales principales que se imprimirán en tus "
                                          "tickets y reportes."),
                           page));

    FormField name = makeFormField(QStringLiteral("Nombre de Fantasía del Negocio *"),
                                   QStringLiteral("bkWizardBusinessName"), page);
    businessName_ = name.edit;
    // A proposed name, so the step can be passed as it stands. focusStep() selects it, and the
    // first key typed replaces it.
    businessName_->setText(QStringLiteral("Mi Negocio"));
    businessName_->setPlaceholderText(QStringLiteral("Ej. Minimarket Velaro"));
    column->addWidget(name.container);

    FormField tax = makeFormField(QStringLiteral("CUIT / Identificación Fiscal (Opcional)"),
                                  QStringLiteral("bkWizardTaxId"), page);
    taxId_ = tax.edit;
    // The hint steers on-screen keyboards only; other characters, such as dashes, can still be
    // typed.
    taxId_->setInputMethodHints(Qt::ImhDigitsOnly);
    taxIdLabel_ = tax.label;

    auto* currency = new QWidget(page);
    auto* currencyColumn = new QVBoxLayout(currency);
    currencyColumn->setContentsMargins(0, 0, 0, 0);
    currencyColumn->setSpacing(4);
    auto* currencyLabel = new QLabel(QStringLiteral("Símbolo Moneda"), currency);
    currencyLabel->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    currencyBox_ = new QComboBox(currency);
    currencyBox_->setObjectName(QStringLiteral("bkWizardCurrency"));
    currencyBox_->setMinimumHeight(40);
    currencyBox_->addItems(wizardCurrencyChoices());
    // An empty currency_ shows as "$" without being stored. finishSetupWizard() falls back to the
    // same "$", so what the box shows and what is saved agree; change both together.
    currencyBox_->setCurrentText(currency_.isEmpty() ? QStringLiteral("$") : currency_);
    currencyLabel->setBuddy(currencyBox_);
    // textActivated comes from a choice by the user, not from setCurrentText(), so currency_ stays
    // as it was until someone picks an entry.
    connect(currencyBox_, &QComboBox::textActivated, this, [this](const QString& text) { currency_ = text; });
    currencyColumn->addWidget(currencyLabel);
    currencyColumn->addWidget(currencyBox_);

    QWidget* taxBox = tax.container;
    QLabel* taxLabel = taxIdLabel_;
    auto* row = new WidthSwitch(
        kRowMinWidth,
        [taxBox, currency, taxLabel](QGridLayout* grid, bool wide) {
            // The shorter label goes with the stacked layout. This also runs on the first
            // arrange(true), so the text given to makeFormField() is replaced at once by the same
            // words.
            taxLabel->setText(wide ? QStringLiteral("CUIT / Identificación Fiscal (Opcional)")
                                   : QStringLiteral("CUIT / Identificación Fiscal"));
            if (wide) {
                grid->addWidget(taxBox, 0, 0);
                grid->addWidget(currency, 0, 1);
                // When wide, spare width is shared two parts to the tax field and one to the
                // currency.
                grid->setColumnStretch(0, 2);
                grid->setColumnStretch(1, 1);
            } else {
                grid->addWidget(taxBox, 0, 0);
                grid->addWidget(currency, 1, 0);
            }
        },
        page);
    // Both widgets were made with the page as parent. They move to the row before its first
    // layout, as the grid belongs to the row.
    taxBox->setParent(row);
    currency->setParent(row);
    row->arrange(true);
    column->addWidget(row);

    column->addSpacing(6);
    auto* next = mainButton(QStringLiteral("arrow_forward"), QStringLiteral("Continuar a Administrador"),
                            QStringLiteral("bkWizardContinue"), page);
    next->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
    connect(next, &QPushButton::clicked, this, &SetupWizard::continueToAdmin);
    // Enter goes from the name to the tax field, and from there presses the continue button, so
    // the keyboard passes the same check as a click.
    enterMovesOn({businessName_, taxId_}, next);
    column->addWidget(buttonRow(nullptr, next, page));
    column->addStretch(1);
    return page;
}

QWidget* SetupWizard::buildAdminStep() {
    auto* page = new QWidget(steps_);
    page->setObjectName(QStringLiteral("bkWizardStep2"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(heading(QStringLiteral("Crear Cuenta de Administrador"), page));
    column->addWidget(note(QStringLiteral("Esta cuenta tendrá acceso total para configurar precios, stock, reportes "
                                          "y dar de alta cajeros."),
                           page));

    googleButton_ = makeGoogleButton(QStringLiteral("Autocompletar Nombre y Email con Google"),
                                     QStringLiteral("bkWizardGoogle"), page);
    googleBusyIcon_ = new ButtonBusyIcon(googleButton_);
    // The lambda drops the returned task. The coroutine has already started by then and goes on by
    // itself after its first wait.
    connect(googleButton_, &QPushButton::clicked, this, [this] { autofillAdminFromGoogle(); });
    column->addWidget(googleButton_);
    googleCancelButton_ = new QPushButton(QStringLiteral("Cancelar"), page);
    googleCancelButton_->setObjectName(QStringLiteral("bkWizardGoogleCancel"));
    googleCancelButton_->setProperty(kVariantProperty, QStringLiteral("text"));
    // Shown only while a sign-in is running; autofillAdminFromGoogle() shows it and hides it
    // again.
    googleCancelButton_->hide();
    connect(googleCancelButton_, &QPushButton::clicked, this, &SetupWizard::cancelGoogleSignIn);
    column->addWidget(googleCancelButton_, 0, Qt::AlignHCenter);

    FormField name = makeFormField(QStringLiteral("Nombre Completo *"), QStringLiteral("bkWizardAdminName"), page);
    adminName_ = name.edit;
    FormField email = makeFormField(QStringLiteral("Correo Electrónico (Para Login) *"),
                                    QStringLiteral("bkWizardAdminEmail"), page);
    adminEmail_ = email.edit;
    adminEmail_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    FormField password = makeFormField(QStringLiteral("Contraseña Principal *"), QStringLiteral("bkWizardPassword"), page);
    password_ = password.edit;
    addVisibilityToggle(password_, QStringLiteral("bkWizardPasswordEye"));
    FormField pin = makeFormField(QStringLiteral("PIN Numérico de Caja (4 a 6 dígitos) *"), QStringLiteral("bkWizardPin"),
                                  page, QStringLiteral("Para desbloqueo ultrarrápido en el Punto de Venta"));
    pin_ = pin.edit;
    pin_->setMaxLength(6);
    // The pattern accepts fewer than 4 digits on purpose: QLineEdit sends returnPressed only for
    // text its validator accepts, so with a minimum here Enter on "123" would do nothing. The
    // minimum is checked in finishSetupWizard(), which can say what is missing.
    pin_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), pin_));
    pin_->setInputMethodHints(Qt::ImhDigitsOnly);
    addVisibilityToggle(pin_, QStringLiteral("bkWizardPinEye"));
    for (const FormField& f : {name, email, password, pin}) column->addWidget(f.container);

    column->addSpacing(6);
    auto* back = new QPushButton(QStringLiteral("Atrás"), page);
    back->setObjectName(QStringLiteral("bkWizardBack"));
    back->setProperty(kVariantProperty, QStringLiteral("outlined"));
    back->setMinimumHeight(44);
    // The admin fields keep their text, as going back only hides this page.
    connect(back, &QPushButton::clicked, this, [this] { goToStep(1); });
    finish_ = mainButton(QStringLiteral("check"), QStringLiteral("Finalizar y Comenzar a Vender"),
                         QStringLiteral("bkWizardFinish"), page);
    finishBusy_ = new ButtonBusyIcon(finish_);
    connect(finish_, &QPushButton::clicked, this, [this] { finishSetupWizard(); });
    enterMovesOn({adminName_, adminEmail_, password_, pin_}, finish_);
    column->addWidget(buttonRow(back, finish_, page));
    column->addStretch(1);
    return page;
}

// Links each field to the one after it by position, so the list must be in the order shown on the
// page. The last field has no next one and clicks `confirm` instead, unless that button is
// disabled.
void SetupWizard::enterMovesOn(const QList<QLineEdit*>& fields, QPushButton* confirm) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
        QLineEdit* next = i + 1 < fields.size() ? fields[i + 1] : nullptr;
        connect(fields[i], &QLineEdit::returnPressed, this, [next, confirm] {
            if (next) next->setFocus(Qt::TabFocusReason);
            else if (confirm->isEnabled()) confirm->click();
        });
    }
}

void SetupWizard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first start takes typing at once, without a click; the window
    // system's own show (back from minimised) leaves the keys where they were.
    if (!event->spontaneous()) focusStep();
}

void SetupWizard::focusStep() {
    // The whole content is selected on every visit, so coming back to a step and typing replaces
    // what its first field held.
    QLineEdit* first = step_ == 1 ? businessName_ : adminName_;
    first->setFocus(Qt::OtherFocusReason);
    // The name proposed at the start goes as soon as the shop's is typed.
    first->selectAll();
}

void SetupWizard::continueToAdmin() {
    // A name of blanks alone counts as missing. This is the one place that checks the business
    // name: finishSetupWizard() relies on it and does not look again.
    if (businessName_->text().trimmed().isEmpty()) {
        showSnackBar(this, kWizardNameMissingText, SnackKind::warning);
        return;
    }
    goToStep(2);
}

// `step` counts from 1 and is not checked here. The order matters: refreshStep() reads step_ and
// makes the page visible, and focusStep() then puts the keyboard in a field that can take it.
void SetupWizard::goToStep(int step) {
    step_ = step;
    refreshStep();
    focusStep();
}

// Brings everything that depends on step_ or on the theme's colours up to date. It can run again
// at any time, as each chip's state and style are set afresh and nothing adds up between calls.
void SetupWizard::refreshStep() {
    subtitle_->setText(QStringLiteral("Asistente de configuración inicial del comercio (Paso %1 de %2)")
                           .arg(step_)
                           .arg(kWizardStepCount));
    const ColorScheme& s = appliedTheme().scheme;
    for (int i = 0; i < kWizardStepCount; ++i) {
        const int number = i + 1;
        QPushButton* chip = chips_[i];
        // A radius of 17 is half the chips' minimum height of 34, which gives round ends at that
        // height.
        QString css = QStringLiteral("QPushButton { border-radius: 17px; padding: 6px 14px; border: 1px solid %1;"
                                     " background: %2; color: %3; font-weight: %4; }");
        // On step 2, chip 1 is done (green, clickable) and chip 2 is current. On step 1, chip 1 is
        // current and chip 2 is disabled.
        if (number < step_) {
            chip->setEnabled(true);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setIcon(materialIcon(QStringLiteral("check_circle"), kDoneGreen, 18));
            css = css.arg(kDoneGreen.name(), QStringLiteral("transparent"), s.onSurface.name(), QStringLiteral("500"));
            // Appended after the places in css are filled: this rule has a %1 of its own, which an
            // earlier arg() would have taken as well. The colour is kDoneGreen with an alpha of
            // 0x1f, 31 of 255 or about 12 %, so change both together.
            css += QStringLiteral("QPushButton:hover { background: %1; }").arg(QColor(0x16, 0xA3, 0x4A, 0x1f).name(QColor::HexArgb));
        } else if (number == step_) {
            chip->setEnabled(true);
            // Stays enabled to keep its full colours, but a click on it does nothing; the arrow
            // cursor hides the hand left from when it was a done step.
            chip->setCursor(Qt::ArrowCursor);
            chip->setIcon({});
            QColor tint = s.primary;
            tint.setAlphaF(0.10);
            // HexArgb keeps the 10 % alpha in the text. Plain name() drops it, and the chip would
            // be filled with the solid primary colour.
            css = css.arg(s.primary.name(), tint.name(QColor::HexArgb), s.primary.name(), QStringLiteral("bold"));
        } else {
            chip->setEnabled(false);
            chip->setIcon({});
            QColor grey = s.onSurface;
            grey.setAlphaF(0.45);
            QColor line = s.outlineVariant;
            css = css.arg(line.name(), QStringLiteral("transparent"), grey.name(QColor::HexArgb), QStringLiteral("normal"));
            css += QStringLiteral("QPushButton:disabled { color: %1; background: transparent; border-color: %2; }")
                       .arg(grey.name(QColor::HexArgb), line.name());
        }
        chip->setStyleSheet(css);
    }
    connector_->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                  .arg(step_ > 1 ? kDoneGreen.name() : s.outlineVariant.name()));

    // step_ counts from 1 and the pages from 0.
    for (int i = 0; i < kWizardStepCount; ++i) stepPages_[i]->setVisible(i == step_ - 1);
}

// The style sheets made in refreshStep() hold the colours as fixed text, and the logo is a
// finished pixmap, so neither follows a new theme unless it is made again.
void SetupWizard::refreshTheme() {
    logo_->setPixmap(appLogoPixmap(kLogoSize, 10));
    refreshThemedIcons(this);
    refreshStep();
}

QCoro::Task<void> SetupWizard::finishSetupWizard() {
    // Enter in the last field and the button both lead here; the flag stops a second run while the
    // first is waiting on the hashes.
    if (saving_) co_return;
    QPointer<SetupWizard> self(this);
    // Copied before the wait, so the account is made from the values that were checked, even if a
    // field is edited meanwhile.
    const QString name = adminName_->text().trimmed();
    const QString email = adminEmail_->text().trimmed();
    const QString password = password_->text();  // as typed: blanks are a valid password
    const QString pin = pin_->text().trimmed();
    if (name.isEmpty() || email.isEmpty() || pin.isEmpty() || password.isEmpty()) {
        showSnackBar(this, kWizardAdminMissingText, SnackKind::warning);
        co_return;
    }
    // Letters cannot get in because of the validator, so only the length is left to check: "123"
    // is refused, "1234" passes. The first check that fails shows its message and ends the run,
    // before saving_ is set, so nothing has to be undone.
    if (pin.size() < 4) {
        showSnackBar(this, kWizardPinShortText, SnackKind::warning);
        co_return;
    }
    if (password.size() < kMinPasswordLength) {
        showSnackBar(this, kPasswordTooShortText, SnackKind::warning);
        co_return;
    }

    saving_ = true;
    finishBusy_->start();
    try {
        // Hashing runs on a pool thread to keep the window responsive. The lambda holds copies of
        // both strings, as it must not read widgets from there.
        QFuture<std::pair<QString, QString>> hashing = QtConcurrent::run(
            [password, pin] { return std::make_pair(hashPassword(password), hashPassword(pin)); });
        const auto [passwordHash, pinHash] = co_await hashing;
        // The event loop ran during the wait, so the wizard may have been destroyed. No member may
        // be touched before this check.
        if (!self) co_return;

        data::BusinessProfile profile;
        profile.id = 1;
        profile.businessName = businessName_->text().trimmed();
        const QString taxId = taxId_->text().trimmed();
        // A field left blank is stored as no value instead of an empty string.
        profile.taxId = taxId.isEmpty() ? std::nullopt : std::optional<QString>(taxId);
        profile.currencySymbol = trimmedOr(currency_, QStringLiteral("$"));
        // From here on the profile takes fixed starting values that the wizard does not ask for.
        profile.legalName = std::nullopt;
        profile.vatCondition = QStringLiteral("Monotributo");
        profile.enableArcaBilling = false;
        profile.isProduction = false;
        profile.printReceiptAfterSale = true;
        profile.paperWidth = QStringLiteral("80mm");
        profile.defaultPrintFormat = QStringLiteral("ticket");
        profile.receiptShowTaxes = true;
        profile.receiptShowDiscounts = true;
        profile.appTheme = QStringLiteral("Claro");
        profile.allowNegativeStock = true;
        profile.alertLowStockOnSale = true;
        profile.defaultVatRate = 21;
        profile.wooEnableSync = false;
        profile.builderSyncCatalog = false;

        data::User admin;
        admin.name = name;
        admin.email = normalizedEmail(email);
        admin.password = passwordHash;
        // The PIN is stored as a hash like the password, so its digits cannot be read back from
        // the user record.
        admin.pinCode = pinHash;
        admin.role = QStringLiteral("ADMIN");
        admin.companyId = data::kCompanyId;
        admin.isActive = true;

        store::Database& db = data::database();
        // Profile and administrator go into the same write. If it throws, the session lines below
        // are skipped, so nobody is signed in as a user whose write failed.
        db.write([&] {
            data::businessProfiles(db).put(profile);
            data::users(db).put(admin);
        });

        // The gate follows the current user and replaces the wizard by the shell.
        auto& session = scope_.get<Session>();
        // Comes after the write, so whatever reads the data again because of the invalidations
        // finds the new rows. saving_ stays true on success, which keeps a further press from
        // writing again.
        session.setSessionUser(admin);
        session.usersExist.invalidate();
        scope_.get<app::BusinessProfileProviders>().profile.invalidate();
    } catch (const std::exception& e) {
        // The exception may come from the wait itself, so the check is needed here too. Clearing
        // saving_ lets the user try again with the fields as they were.
        if (!self) co_return;
        saving_ = false;
        finishBusy_->stop();
        showSnackBar(this, kWizardErrorPrefix + errorText(e), SnackKind::error);
    }
}

// Only passes the request on. The buttons and flags are put back by autofillAdminFromGoogle() once
// signIn() returns, so there is one place that cleans up.
void SetupWizard::cancelGoogleSignIn() {
    if (googleCancel_) googleCancel_->cancel();
}

QCoro::Task<void> SetupWizard::autofillAdminFromGoogle() {
    if (googleBusy_) co_return;
    QPointer<SetupWizard> self(this);
    auto& service = scope_.get<GoogleSignInService>();
    googleBusy_ = true;
    googleBusyIcon_->start();
    googleCancelButton_->show();
    // Each attempt gets a new object, so an earlier cancel does not carry over. It is set before
    // signIn() starts, so that the cancel button and the destructor can reach it during the wait.
    googleCancel_ = std::make_shared<GoogleSignInCancel>();
    const GoogleSignInResult result = co_await service.signIn(googleCancel_);
    if (!self) co_return;
    // Cleaned up before the result is looked at, so success, failure and cancel all leave the
    // button ready for another try.
    googleCancel_.reset();
    googleBusy_ = false;
    googleBusyIcon_->stop();
    googleCancelButton_->hide();
    // A failure is silent: the fields are typed by hand.
    if (!result.success) co_return;
    const QString name = result.name.value_or(QString()).trimmed();
    const QString email = result.email.value_or(QString()).trimmed();
    // A value Google did not give leaves the typed text alone. Password and PIN are not filled in
    // and still have to be typed.
    if (!name.isEmpty()) adminName_->setText(name);
    if (!email.isEmpty()) adminEmail_->setText(email);
    showSnackBar(this, QStringLiteral("Datos autocompletados desde Google: ") + email, SnackKind::success);
}

}  // namespace bk::app::ui
