// "Ventas & POS", "Seguridad", "Fiscal (ARCA)" and "Impresión".

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/business_profile_repository.h"
#include "app/ui/screen_guides.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/form_field.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "settings/ui/sections.h"
#include "settings/ui/settings_screen.h"
#include "settings/ui/settings_widgets.h"
#include "platform/system/paths.h"
#include "invoicing/voucher_classes.h"

namespace bk::settings::ui {

namespace {

// Passing the page to the layout's constructor installs it there, so a section only has to add
// widgets to the returned column. A widget holds one top-level layout, so call this once per page.
QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 32);
    column->setSpacing(16);
    return column;
}

// Ties a line edit to a string of the form. The handler keeps a reference to `value`, so that
// string must live at least as long as the edit: pass a member of the screen's form, not a local.
// Typing updates the form at once but does not call formChanged(), unlike the switches and combos
// below.
app::ui::FormField boundField(const QString& label, const QString& name, QString& value, QWidget* parent,
                              const QString& helper = {}) {
    auto field = app::ui::makeFormField(label, name, parent, helper);
    // The text is set before the signal is connected, so the first fill does not write back into
    // the form.
    field.edit->setText(value);
    // The edit is also the context object, so the connection ends together with it.
    QObject::connect(field.edit, &QLineEdit::textChanged, field.edit, [&value](const QString& t) { value = t; });
    return field;
}

// Skips equal text because QLineEdit::setText() moves the cursor to the end and drops the undo
// history, which would disturb someone typing. When the text does differ, textChanged fires and
// the bound handler stores the same value in the form again.
void syncText(QLineEdit* edit, const QString& value) {
    if (edit->text() != value) edit->setText(value);
}

// Shows the combo entry whose value is `value`, the first one otherwise.
void showChoice(QComboBox* combo, const QVariant& value) {
    // Keeps currentIndexChanged quiet while the code moves the selection.
    const QSignalBlocker block(combo);
    // findData() gives -1 for a value that is not in the list, and the first entry is then shown.
    // Only the display falls back: the form keeps its own value until the user picks an entry.
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// ------------------------------------------------------------------ Ventas & POS

class SalesSection : public SectionPage {
public:
    // Creates the widgets with their handlers first and lets sync() fill in the values at the end,
    // so the mapping from form to widgets is written in one place. `wide` only reaches
    // pairLayout(), which arranges the VAT rate and the currency symbol.
    SalesSection(SettingsScreen& screen, QWidget* parent, bool wide) : SectionPage(parent), screen_(screen) {
        SettingsForm& form = screen.form();
        auto* column = pageColumn(this);
        column->addWidget(sectionHeading(QStringLiteral("Parámetros Operativos del Punto de Venta (POS)"), this));
        column->addWidget(mutedText(QStringLiteral("Configura el comportamiento del carrito de ventas, alertas de "
                                                   "stock y cálculos impositivos."),
                                    this));
        negative_ = new SwitchTile(QStringLiteral("Permitir venta con stock en cero / negativo"),
                                   QStringLiteral("Permite completar ventas aunque no haya stock registrado en el "
                                                  "sistema."),
                                   QStringLiteral("bkSettingsNegativeStock"), {}, this);
        // The form is written before formChanged() is called, so whatever reacts to the call
        // already finds the new value. The other switches and combos keep this order too.
        QObject::connect(negative_, &SwitchTile::changed, this, [this](bool on) {
            screen_.form().allowNegativeStock = on;
            screen_.formChanged();
        });
        column->addWidget(negative_);
        column->addWidget(divider(this));
        lowStock_ = new SwitchTile(QStringLiteral("Alertas de Stock Mínimo en Caja"),
                                   QStringLiteral("Muestra una advertencia visual al cajero cuando un producto "
                                                  "alcanza o baja de su límite mínimo."),
                                   QStringLiteral("bkSettingsLowStock"), {}, this);
        QObject::connect(lowStock_, &SwitchTile::changed, this, [this](bool on) {
            screen_.form().lowStockAlert = on;
            screen_.formChanged();
        });
        column->addWidget(lowStock_);
        column->addWidget(divider(this));

        auto vat = makeChoiceField(QStringLiteral("Alícuota de IVA por Defecto"), QStringLiteral("bkSettingsVatRate"),
                                   this, QStringLiteral("Para la creación rápida de nuevos productos"));
        vat_ = vat.combo;
        // The rate travels as item data next to its label. The handler and showChoice() work with
        // that data, so the labels can be reworded without touching the logic.
        for (const auto& [text, rate] : vatRateChoices()) vat_->addItem(text, rate);
        // Qt emits activated only when the user picks an entry, not when code sets the index. That
        // keeps sync() from being taken for an edit.
        QObject::connect(vat_, &QComboBox::activated, this, [this](int index) {
            screen_.form().defaultVatRate = vat_->itemData(index).toDouble();
            screen_.formChanged();
        });
        // Binds the field straight to the string inside the screen's form, so no handler of its
        // own is needed here.
        auto currency = boundField(QStringLiteral("Símbolo Monetario"), QStringLiteral("bkSettingsCurrency"),
                                   form.currencySymbol, this, QStringLiteral("Ej: $, USD, €"));
        currency_ = currency.edit;
        column->addLayout(pairLayout(vat.container, currency.container, wide));
        column->addStretch(1);
        // Must stay last: sync() uses all four widget pointers, which are null until the lines
        // above have set them.
        sync();
    }

    // Copies the form into the widgets and can be repeated whenever the form was changed from
    // elsewhere. A new control needs its line here as well as its handler in the constructor.
    void sync() override {
        const SettingsForm& form = screen_.form();
        negative_->setOn(form.allowNegativeStock);
        lowStock_->setOn(form.lowStockAlert);
        showChoice(vat_, form.defaultVatRate);
        syncText(currency_, form.currencySymbol);
    }

private:
    // The section keeps no copy of the settings. It reads and writes the form through this
    // reference, so the screen has to outlive the section.
    SettingsScreen& screen_;
    SwitchTile* negative_ = nullptr;
    SwitchTile* lowStock_ = nullptr;
    QComboBox* vat_ = nullptr;
    QLineEdit* currency_ = nullptr;
};

// ------------------------------------------------------------------ Seguridad

class SecuritySection : public SectionPage {
public:
    // Holds a single switch, which differs from those of the other sections: it is written to the
    // preferences the moment it is flipped instead of only changing the form.
    SecuritySection(SettingsScreen& screen, QWidget* parent) : SectionPage(parent), screen_(screen) {
        auto* column = pageColumn(this);
        column->addWidget(sectionHeading(QStringLiteral("Acceso y Sesión"), this));
        column->addWidget(mutedText(
            QStringLiteral("Controles de seguridad para evitar accesos no autorizados en esta terminal."), this));
        auto* box = card(this);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(16, 6, 16, 6);
        login_ = new SwitchTile(QStringLiteral("Pedir PIN al iniciar la aplicación"),
                                QStringLiteral("Al abrir el sistema aparece la pantalla de acceso en lugar de "
                                               "restaurar la sesión anterior. Recomendado en terminales compartidas."),
                                QStringLiteral("bkSettingsLoginOnStart"), QStringLiteral("pin"), box);
        // The selector uses the object name given to the tile, so only this tile loses its border
        // inside the card and the widgets within it are left alone.
        login_->setStyleSheet(QStringLiteral("QFrame#bkSettingsLoginOnStart { border: none; }"));
        boxColumn->addWidget(login_);
        QObject::connect(login_, &SwitchTile::changed, this, [this](bool on) { setRequireLoginOnStart(on); });
        column->addWidget(box);
        column->addStretch(1);
        sync();
    }

    // The form's copy of the flag is what gets shown. setRequireLoginOnStart() changes that copy
    // only after the preference was written.
    void sync() override { login_->setOn(screen_.form().loginOnStart); }

private:
    // Stores the flag first and updates the form second. If storing throws, the form still holds
    // the earlier value, which is used to turn the switch back, and the user sees the reason in a
    // snack bar.
    void setRequireLoginOnStart(bool on) {
        try {
            auto& prefs = prefs::Preferences::instance();
            prefs.setBool(QString::fromLatin1(prefs::keys::requireLoginOnStart), on);
            // Stays inside the try block so that an exception from writing the preferences out is
            // handled like one from setting the value.
            prefs.sync();
        } catch (const std::exception& e) {
            // The switch goes back to what the next start will do.
            login_->setOn(screen_.form().loginOnStart);
            app::ui::showSnackBar(this,
                                  QStringLiteral("No se pudo guardar \"Pedir PIN al iniciar la aplicación\": ") +
                                      errorText(e),
                                  app::ui::SnackKind::error);
            // Leaves before the form is touched. Going on would make the form claim a value that
            // was not stored.
            return;
        }
        // Keeps the form in step with the stored preference, since later calls of sync() and the
        // error path above both read it.
        screen_.form().loginOnStart = on;
        screen_.formChanged();
    }

    SettingsScreen& screen_;
    SwitchTile* login_ = nullptr;
};

// ------------------------------------------------------------------ Fiscal (ARCA)

class FiscalSection : public SectionPage {
public:
    // Builds the page from top to bottom: invoicing switch, tax data, certificates, environment
    // and billing check. The text fields write to the form by themselves, the rest through
    // handlers, and the final sync() shows the current values.
    FiscalSection(SettingsScreen& screen, QWidget* parent, bool wide) : SectionPage(parent), screen_(screen) {
        SettingsForm& form = screen.form();
        auto* column = pageColumn(this);
        invoicing_ = new SwitchTile(QStringLiteral("Facturación Electrónica ARCA (ex-AFIP)"),
                                    invoicingSubtitle(form.vatCondition),
                                    QStringLiteral("bkSettingsArcaBilling"), {}, this);
        QObject::connect(invoicing_, &SwitchTile::changed, this, [this](bool on) {
            screen_.form().electronicInvoicingOn = on;
            screen_.formChanged();
        });
        column->addWidget(invoicing_);
        column->addWidget(divider(this));

        auto taxId = boundField(QStringLiteral("CUIT (11 dígitos)"), QStringLiteral("bkSettingsTaxId"), form.taxId, this);
        // This is a hint for on-screen keyboards, not a check: other characters can still be typed
        // or pasted. The form therefore holds raw text, which openWizard() and openBillingCheck()
        // trim before passing it on.
        taxId.edit->setInputMethodHints(Qt::ImhDigitsOnly);
        taxId_ = taxId.edit;
        auto vat = makeChoiceField(QStringLiteral("Condición IVA"), QStringLiteral("bkSettingsVatCondition"), this);
        vatCondition_ = vat.combo;
        for (const auto& c : vatConditionChoices()) vatCondition_->addItem(c.text, c.value);
        // The subtitle of the invoicing switch depends on this choice as well. It is rewritten in
        // sync(), not here.
        QObject::connect(vatCondition_, &QComboBox::activated, this, [this](int index) {
            screen_.form().vatCondition = vatCondition_->itemData(index).toString();
            screen_.formChanged();
        });
        column->addLayout(pairLayout(taxId.container, vat.container, wide));
        auto gross = boundField(QStringLiteral("Ingresos Brutos (IIBB)"), QStringLiteral("bkSettingsGrossIncome"),
                                form.grossIncomeNumber, this);
        auto pos = boundField(QStringLiteral("Pto. Venta (Ej: 1)"), QStringLiteral("bkSettingsPointOfSale"),
                              form.pointOfSale, this);
        // Again only a keyboard hint. The form keeps the point of sale as text, and
        // pointOfSaleNumber() converts it where a number is needed.
        pos.edit->setInputMethodHints(Qt::ImhDigitsOnly);
        gross_ = gross.edit;
        pointOfSale_ = pos.edit;
        column->addLayout(pairLayout(gross.container, pos.container, wide));

        // Certificates.
        auto* certs = new QFrame(this);
        certs->setObjectName(QStringLiteral("bkSettingsCertificates"));
        const auto& theme = app::ui::appliedTheme();
        QColor tint = theme.scheme.primary;
        tint.setAlphaF(0.07);
        QColor edge = theme.scheme.primary;
        edge.setAlphaF(0.3);
        // Both colours are written with HexArgb because the default name() drops the alpha
        // channel, which would turn the faint tint into a solid fill. Selecting by object name
        // keeps the border and background off the labels and buttons inside the frame.
        certs->setStyleSheet(QStringLiteral("QFrame#bkSettingsCertificates { background: %1; border: 1px solid %2; "
                                            "border-radius: 12px; }")
                                 .arg(tint.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
        auto* certColumn = new QVBoxLayout(certs);
        certColumn->setContentsMargins(16, 14, 16, 14);
        certColumn->setSpacing(12);
        auto* certHeader = new QHBoxLayout;
        auto* certTitle = new QLabel(QStringLiteral("Certificados Digitales (X.509)"), certs);
        certTitle->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; background: transparent;"));
        certHeader->addWidget(certTitle, 1);
        wizard_ = iconButton(QStringLiteral("Asistente 1 Clic"), QStringLiteral("auto_fix_high"),
                             QStringLiteral("bkSettingsArcaWizard"), certs, QStringLiteral("tonal"));
        // The opener comes from a registry and may be empty, in which case the button is hidden.
        // This is decided when the section is built, so an opener registered later shows up only
        // in a section built after that.
        wizard_->setVisible(bool(app::ui::arcaSetupWizardOpener()));
        QObject::connect(wizard_, &QPushButton::clicked, this, [this] { openWizard(); });
        certHeader->addWidget(wizard_);
        certColumn->addLayout(certHeader);
        // fileRow() returns the label for the file name. It starts without text here and is filled
        // by sync().
        certName_ = fileRow(certColumn, certs, QStringLiteral("Certificado (.crt)"), QStringLiteral("bkSettingsCert"),
                            [this] { pickCertificate(); });
        keyName_ = fileRow(certColumn, certs, QStringLiteral("Clave Privada (.key)"), QStringLiteral("bkSettingsKey"),
                           [this] { pickKey(); });
        column->addWidget(certs);

        production_ = new SwitchTile(QStringLiteral("Entorno de Producción"),
                                     QStringLiteral("Desactivado = Homologación/Testing | Activado = Facturas Reales AFIP"),
                                     QStringLiteral("bkSettingsProduction"), {}, this);
        production_->toggle()->setDanger(true);
        QObject::connect(production_, &SwitchTile::changed, this, [this](bool on) {
            screen_.form().productionEnvironment = on;
            screen_.formChanged();
        });
        column->addWidget(production_);

        check_ = iconButton(QStringLiteral("Verificar facturación"), QStringLiteral("monitor_heart"),
                            QStringLiteral("bkSettingsBillingCheck"), this, QStringLiteral("outlined"));
        // Hidden without an opener, like the wizard button. Whether it can be pressed is a
        // separate matter that sync() settles from the invoicing switch.
        check_->setVisible(bool(app::ui::billingCheckOpener()));
        QObject::connect(check_, &QPushButton::clicked, this, [this] { openBillingCheck(); });
        column->addWidget(check_);
        column->addStretch(1);

        scheduleGuide();
        sync();
    }

    // Besides copying values, this refreshes what is derived from them: the subtitle from the VAT
    // condition, the file names from the paths, and the state of the check button from the
    // invoicing switch.
    void sync() override {
        const SettingsForm& form = screen_.form();
        invoicing_->setOn(form.electronicInvoicingOn);
        production_->setOn(form.productionEnvironment);
        syncText(taxId_, form.taxId);
        syncText(gross_, form.grossIncomeNumber);
        syncText(pointOfSale_, form.pointOfSale);
        showChoice(vatCondition_, form.vatCondition);
        // The tile's subtitle label is looked up by object name, the tile's own name plus
        // "Subtitle". If that naming changes the lookup gives null, and the subtitle silently
        // keeps its old text.
        if (auto* subtitle = invoicing_->findChild<QLabel*>(QStringLiteral("bkSettingsArcaBillingSubtitle")))
            subtitle->setText(invoicingSubtitle(form.vatCondition));
        // Only the file name is shown, while the form keeps the full path. An unset path gives the
        // placeholder, which agrees in gender with "certificado" here and with "clave" below.
        certName_->setFullText(form.certificatePath ? fileNameOf(*form.certificatePath)
                                                    : QStringLiteral("No seleccionado"));
        keyName_->setFullText(form.privateKeyPath ? fileNameOf(*form.privateKeyPath)
                                                  : QStringLiteral("No seleccionada"));
        check_->setEnabled(form.electronicInvoicingOn);
    }

private:
    // Names only the classes the shop's condition issues.
    static QString invoicingSubtitle(const QString& condition) {
        return QStringLiteral("Facturas %1 con CAE y QR.").arg(invoicing::issuedVoucherLettersText(condition, QStringLiteral("y")));
    }

    // Adds a title, a file name and a browse button to `column`. Object names are derived from
    // `name`: "bkSettingsCert" gives "bkSettingsCertName" for the label and "bkSettingsCertBrowse"
    // for the button. The label is returned so that sync() can update it.
    TwoLineLabel* fileRow(QVBoxLayout* column, QWidget* parent, const QString& title, const QString& name,
                          std::function<void()> browse) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = app::ui::plainLabel(title, parent);
        label->setStyleSheet(QStringLiteral("font-weight: 500; background: transparent;"));
        auto* file = new TwoLineLabel(parent);
        file->setObjectName(name + QStringLiteral("Name"));
        file->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
        file->setStyleSheet(QStringLiteral("font-size: 13px; background: transparent;"));
        texts->addWidget(label);
        texts->addWidget(file);
        row->addLayout(texts, 1);
        auto* button = iconButton(QStringLiteral("Examinar"), QStringLiteral("folder_open"),
                                  name + QStringLiteral("Browse"), parent, QStringLiteral("outlined"));
        // The section is the context object, so the callback, which captures the section, cannot
        // run after the section is gone.
        QObject::connect(button, &QPushButton::clicked, this, std::move(browse));
        row->addWidget(button, 0, Qt::AlignVCenter);
        column->addLayout(row);
        return file;
    }

    // Only the path is stored; the file is neither opened nor copied at this point. The label
    // follows the form in sync().
    void pickCertificate() {
        const QString path = app::ui::askFileToOpen(this, QStringLiteral("Certificado (.crt)"), system::homeFolder(),
                                                    QStringLiteral("Certificados (*.crt *.cert *.pem)"));
        // An empty path means that no file was chosen, so the certificate selected earlier stays
        // in place.
        if (path.isEmpty()) return;
        screen_.form().certificatePath = path;
        screen_.formChanged();
    }

    // Works like pickCertificate(), but writes the key path. The two paths are independent, so
    // choosing one leaves the other as it was.
    void pickKey() {
        const QString path = app::ui::askFileToOpen(this, QStringLiteral("Clave Privada (.key)"), system::homeFolder(),
                                                    QStringLiteral("Claves privadas (*.key *.pem *.txt)"));
        if (path.isEmpty()) return;
        screen_.form().privateKeyPath = path;
        screen_.formChanged();
    }

    // Hands the wizard a snapshot of the form and puts the files it reports back into the form.
    // Nothing is saved here, which is why the message reminds the user to press the save button.
    void openWizard() {
        const auto& openWizard = app::ui::arcaSetupWizardOpener();
        if (!openWizard) return;
        const SettingsForm& form = screen_.form();
        // The order of the initialisers has to match the fields of ArcaWizardInput. The values are
        // taken at the moment of the click, with the text trimmed and the point of sale turned
        // into a number, so unsaved edits are included.
        app::ui::ArcaWizardInput input{form.taxId.trimmed(), form.businessName.trimmed(),
                                       pointOfSaleNumber(form.pointOfSale), form.productionEnvironment};
        // The callback may run much later, so it holds a guarded pointer to the screen instead of
        // capturing the section. QPointer turns null once the screen is destroyed, and a rebuilt
        // section does not matter because the form belongs to the screen.
        QPointer<SettingsScreen> screen(&screen_);
        openWizard(this, input, [screen](const QString& keyPath, const std::optional<QString>& certPath) {
            if (!screen) return;
            screen->form().privateKeyPath = keyPath;
            // The key path is replaced on each callback, but the certificate path only if one was
            // delivered. Without one, the path already in the form remains.
            if (certPath) screen->form().certificatePath = *certPath;
            screen->formChanged();
            app::ui::showSnackBar(screen, QStringLiteral("¡Certificados vinculados! Recuerda presionar \"Guardar "
                                                         "Cambios\"."),
                                  app::ui::SnackKind::success);
        });
    }

    // Builds one profile from the form as it stands, unsaved edits included, reads the stored one
    // from the repository, and passes both to the check. Neither the form nor the repository is
    // written to.
    void openBillingCheck() {
        const auto& openCheck = app::ui::billingCheckOpener();
        if (!openCheck) return;
        const SettingsForm& form = screen_.form();
        data::BusinessProfile p;
        const QString name = form.businessName.trimmed();
        // A name that is empty after trimming is replaced by a default, so a name of only spaces
        // also becomes "Mi Negocio".
        p.businessName = name.isEmpty() ? QStringLiteral("Mi Negocio") : name;
        const QString taxId = form.taxId.trimmed();
        // A blank tax number leaves the field at the default of BusinessProfile instead of
        // assigning an empty string to it.
        if (!taxId.isEmpty()) p.taxId = taxId;
        p.vatCondition = form.vatCondition;
        p.enableArcaBilling = form.electronicInvoicingOn;
        p.isProduction = form.productionEnvironment;
        // Uses the same conversion as openWizard(), so both receive the same number for the same
        // text.
        p.pointOfSale = pointOfSaleNumber(form.pointOfSale);
        p.certificatePath = form.certificatePath;
        p.privateKeyPath = form.privateKeyPath;
        data::BusinessProfile stored;
        // Reading the stored profile can throw. The error is then shown on the screen and the
        // check is not opened, since it needs both profiles.
        try {
            stored = screen_.scope().get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
        } catch (const std::exception& e) {
            app::ui::showSnackBar(&screen_, errorText(e), app::ui::SnackKind::error);
            return;
        }
        openCheck(this, p, stored);
    }

    // The fiscal tour, registered the first time the section is built.
    void scheduleGuide() {
        SettingsForm& form = screen_.form();
        if (form.fiscalGuideScheduled) return;
        // The flag lives in the form and not in the section, so it survives when the section is
        // built again. A second FiscalSection on the same form finds it set and returns above.
        form.fiscalGuideScheduled = true;
        auto& guides = app::ui::GuideTargetRegistry::instance();
        QPointer<SettingsScreen> screen(&screen_);
        // Makes a finder that searches only when it is called. It therefore returns the widget
        // that exists at that time, even if the section was rebuilt, and null once the screen is
        // gone. The lambda keeps the bare `name` pointer, so pass string literals, not temporary
        // buffers.
        auto find = [screen](const char* name) {
            return [screen, name]() -> QWidget* {
                return screen ? screen->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
            };
        };
        // The text is composed once, with the VAT condition the form holds at registration. The
        // finder name has to equal the object name given to the switch in the constructor.
        guides.registerTarget(kArcaGuideId,
                              {kAnchorArcaSwitch, {},
                               QStringLiteral("Activá la facturación electrónica ARCA (ex-AFIP) para emitir facturas "
                                              "%1 con CAE y QR.")
                                   .arg(invoicing::issuedVoucherLettersText(form.vatCondition, QStringLiteral("y"))),
                               find("bkSettingsArcaBilling")});
        guides.registerTarget(kArcaGuideId,
                              {kAnchorArcaWizard, {},
                               QStringLiteral("El asistente te guía paso a paso para generar y vincular tus "
                                              "certificados de facturación."),
                               find("bkSettingsArcaWizard")});
        guides.registerTarget(kArcaGuideId,
                              {kAnchorArcaProduction, {},
                               QStringLiteral("Con Homologación probás sin emitir facturas reales. Activá Producción "
                                              "recién cuando estés listo para facturar en serio."),
                               find("bkSettingsProduction")});
        // The anchors listed here must be the ones registered above. A new step needs both its
        // registerTarget() call and its entry in this list.
        app::ui::GuideService::instance().scheduleScreenGuide(
            this, kArcaGuideId, {kAnchorArcaSwitch, kAnchorArcaWizard, kAnchorArcaProduction});
    }

    SettingsScreen& screen_;
    SwitchTile* invoicing_ = nullptr;
    SwitchTile* production_ = nullptr;
    QLineEdit* taxId_ = nullptr;
    QLineEdit* gross_ = nullptr;
    QLineEdit* pointOfSale_ = nullptr;
    QComboBox* vatCondition_ = nullptr;
    QPushButton* wizard_ = nullptr;
    QPushButton* check_ = nullptr;
    TwoLineLabel* certName_ = nullptr;
    TwoLineLabel* keyName_ = nullptr;
};

// ------------------------------------------------------------------ Impresión

class PrintingSection : public SectionPage {
public:
    // Joins a paper width choice, a footer text and three switches made by one local helper. The
    // template editor button in the header opens a separate page and does not touch the form
    // itself.
    PrintingSection(SettingsScreen& screen, QWidget* parent) : SectionPage(parent), screen_(screen) {
        auto* column = pageColumn(this);
        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        header->addWidget(sectionHeading(QStringLiteral("Configuración de Tickets y Facturas"), this), 1);
        auto* editor = iconButton(QStringLiteral("Editor Avanzado de Plantillas"), QStringLiteral("edit_note"),
                                  QStringLiteral("bkSettingsTemplateEditor"), this, QStringLiteral("tonal"));
        editor->setVisible(bool(app::ui::printTemplateEditorOpener()));
        QObject::connect(editor, &QPushButton::clicked, this, [this] {
            // Fetched and tested again at the click, because the visibility set above reflects
            // only the moment of construction.
            const auto& openEditor = app::ui::printTemplateEditorOpener();
            if (!openEditor) return;
            screen_.openFullPage(openEditor(screen_.scope(), &screen_));
        });
        header->addWidget(editor);
        column->addLayout(header);

        auto paper = makeChoiceField(QStringLiteral("Ancho de Papel"), QStringLiteral("bkSettingsPaperWidth"), this);
        paper_ = paper.combo;
        for (const auto& c : paperWidthChoices()) paper_->addItem(c.text, c.value);
        QObject::connect(paper_, &QComboBox::activated, this, [this](int index) {
            screen_.form().paperWidth = paper_->itemData(index).toString();
            screen_.formChanged();
        });
        column->addWidget(paper.container);

        auto* footerBox = new QWidget(this);
        auto* footerColumn = new QVBoxLayout(footerBox);
        footerColumn->setContentsMargins(0, 0, 0, 0);
        footerColumn->setSpacing(4);
        auto* footerLabel = new QLabel(QStringLiteral("Mensaje de Pie de Ticket"), footerBox);
        footerLabel->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
        footer_ = new QPlainTextEdit(footerBox);
        footer_->setObjectName(QStringLiteral("bkSettingsFooter"));
        footer_->setPlaceholderText(QStringLiteral("Ej: ¡Muchas gracias por su compra! Vuelva pronto."));
        // Tab moves on to the next control instead of inserting a tab character, so keyboard users
        // are not caught in the text box.
        footer_->setTabChangesFocus(true);
        const int lineHeight = footer_->fontMetrics().lineSpacing();
        // Room for three lines of the current font plus 20 pixels for frame and margins: a line
        // spacing of 16 gives 16 * 3 + 20 = 68. Longer text scrolls.
        footer_->setFixedHeight(lineHeight * 3 + 20);
        footerLabel->setBuddy(footer_);
        footerColumn->addWidget(footerLabel);
        footerColumn->addWidget(footer_);
        // Like boundField(), this updates the form on each edit without calling formChanged().
        QObject::connect(footer_, &QPlainTextEdit::textChanged, this,
                         [this] { screen_.form().receiptFooter = footer_->toPlainText(); });
        column->addWidget(footerBox);

        // `entry` is a pointer to a bool member of SettingsForm, which lets one handler serve all
        // three switches. The outer lambda may capture locals by reference because it is used only
        // inside the constructor; the inner one outlives it and so copies `entry`.
        auto addSwitch = [&](const QString& title, const QString& subtitle, const QString& name, bool SettingsForm::*entry) {
            auto* tile = new SwitchTile(title, subtitle, name, {}, this);
            QObject::connect(tile, &SwitchTile::changed, this, [this, entry](bool on) {
                screen_.form().*entry = on;
                screen_.formChanged();
            });
            column->addWidget(tile);
            return tile;
        };
        // The member pointer passed here must name the same field that sync() reads for this tile.
        // Otherwise the switch would write one setting and show another.
        printAfter_ = addSwitch(QStringLiteral("Imprimir automáticamente al cobrar"),
                                QStringLiteral("Abre el cuadro de diálogo de impresión al confirmar cada venta."),
                                QStringLiteral("bkSettingsPrintAfterSale"), &SettingsForm::printAfterSale);
        discounts_ = addSwitch(QStringLiteral("Mostrar Descuentos en Ticket"),
                               QStringLiteral("Muestra el porcentaje y monto descontado en cada producto de la venta."),
                               QStringLiteral("bkSettingsShowDiscounts"), &SettingsForm::showDiscountsOnTicket);
        taxes_ = addSwitch(QStringLiteral("Desglosar Impuestos en Ticket (IVA)"),
                           QStringLiteral("Muestra el importe del IVA discriminado en el total del ticket."),
                           QStringLiteral("bkSettingsShowTaxes"), &SettingsForm::showTaxesOnTicket);
        column->addStretch(1);
        sync();
    }

    void sync() override {
        const SettingsForm& form = screen_.form();
        showChoice(paper_, form.paperWidth);
        // Compared first because setPlainText() resets the cursor and the undo history even if the
        // text is the same.
        if (footer_->toPlainText() != form.receiptFooter) {
            // Without the blocker, textChanged would assign the text back to the very form string
            // it is being loaded from.
            const QSignalBlocker block(footer_);
            footer_->setPlainText(form.receiptFooter);
        }
        printAfter_->setOn(form.printAfterSale);
        discounts_->setOn(form.showDiscountsOnTicket);
        taxes_->setOn(form.showTaxesOnTicket);
    }

private:
    // The footer handler and the switches look the form up through this reference each time they
    // run, so none of them holds a pointer into it.
    SettingsScreen& screen_;
    QComboBox* paper_ = nullptr;
    QPlainTextEdit* footer_ = nullptr;
    SwitchTile* printAfter_ = nullptr;
    SwitchTile* discounts_ = nullptr;
    SwitchTile* taxes_ = nullptr;
};

}  // namespace

// The section classes are local to this source file. Callers get a SectionPage and refresh it
// through its virtual sync(), without knowing which section it is.
SectionPage* buildSalesSection(SettingsScreen& screen, QWidget* parent, bool wide) {
    return new SalesSection(screen, parent, wide);
}

// Takes the same parameters as the other builders. The unnamed flag is ignored because this page
// has no side-by-side fields.
SectionPage* buildSecuritySection(SettingsScreen& screen, QWidget* parent, bool) {
    return new SecuritySection(screen, parent);
}

SectionPage* buildFiscalSection(SettingsScreen& screen, QWidget* parent, bool wide) {
    return new FiscalSection(screen, parent, wide);
}

// The width flag is unused here too: the printing page stacks its controls in one column whatever
// the width.
SectionPage* buildPrintingSection(SettingsScreen& screen, QWidget* parent, bool) {
    return new PrintingSection(screen, parent);
}

}  // namespace bk::settings::ui
