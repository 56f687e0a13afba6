/*
 * Guides the user through four steps to an ARCA certificate: generate a key and its request file
 * from the fiscal data, upload the request, choose the returned certificate, and check the point
 * of sale. The pages are built once in the constructor; after that a step changes members such as
 * step_, error_ and status_ and then calls refresh(), which carries them to the widgets. Later
 * steps stay closed until generation has set keyPath_. The paths go to onFinish_ when the user
 * finishes; closing the dialog earlier passes nothing on.
 */
#include "invoicing/ui/arca_setup_wizard.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/dialog_frame.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/progress_ring.h"
#include "app/ui/theme_style.h"
#include "platform/system/url_launcher.h"
#include "invoicing/arca_service.h"
#include "invoicing/arca_setup.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"
#include "platform/system/paths.h"

namespace bk::invoicing::ui {

namespace {

using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

QLabel* text(const QString& content, QWidget* parent, const QString& name = {}) {
    return app::ui::plainText(content, parent, name);
}

// Each step's page: named by its index, one column.
QVBoxLayout* pageColumn(QWidget* page, int index) {
    // The index in the name is the same one used for pages_, headers_ and step_, counted from 0,
    // while the titles shown to the user count from 1.
    page->setObjectName(QStringLiteral("arcaWizardPage%1").arg(index));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(12);
    return column;
}

QLabel* heading(const QString& content, QWidget* parent) {
    auto* l = text(content, parent);
    app::ui::setOwnStyleSheet(l, QStringLiteral("font-size: 16px; font-weight: bold;"));
    return l;
}

// Makes the wizard's buttons in two looks: filled for the action that leads on, outlined for the
// others. The icon colour follows the look, since onPrimary is meant to stand on a filled button
// and primary on a plain background. An empty icon name leaves the button with text only.
QPushButton* button(const QString& label, const QString& name, QWidget* parent, const QString& icon = {},
                    bool filled = false) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    // Without this, Enter in the CUIT or name field could press whichever button the dialog takes
    // as its default.
    b->setAutoDefault(false);
    b->setMinimumHeight(40);
    b->setCursor(Qt::PointingHandCursor);
    if (filled) {
        if (!icon.isEmpty()) app::ui::setThemedIcon(b, icon, QStringLiteral("onPrimary"), 18);
    } else {
        b->setProperty(kVariantProperty, QStringLiteral("outlined"));
        if (!icon.isEmpty()) app::ui::setThemedIcon(b, icon, QStringLiteral("primary"), 18);
    }
    return b;
}

// A box tinted in `colour`: an icon at its left and the given label.
QFrame* tintedBox(QWidget* parent, const QString& name, const QColor& colour, QLabel** icon, QLabel* content) {
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    // The object name goes into the selector, so it has to be set on the box and be free of
    // percent markers. %2 to %4 occur twice, and arg() fills both places: the colour 10, 20, 30
    // gives a faint fill with alpha 28 and a clearer border with alpha 110.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2, %3, %4, 28); border: 1px solid rgba(%2, %3, "
                                      "%4, 110); border-radius: 8px; }")
                           .arg(name)
                           .arg(colour.red())
                           .arg(colour.green())
                           .arg(colour.blue()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    *icon = new QLabel(box);
    row->addWidget(*icon, 0, Qt::AlignTop);
    // The box takes over the label, which may come without a parent. The style set next replaces
    // any the label had, so a caller that wants its own has to set it after this call.
    content->setParent(box);
    content->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    row->addWidget(content, 1);
    return box;
}

// Recolours a box made by tintedBox() without rebuilding it. The template has to stay the same as
// the one there, or a box would change its shape the first time refresh() paints it.
void paintBox(QFrame* box, const QColor& colour) {
    const QString name = box->objectName();
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2, %3, %4, 28); border: 1px solid rgba(%2, %3, "
                                      "%4, 110); border-radius: 8px; }")
                           .arg(name)
                           .arg(colour.red())
                           .arg(colour.green())
                           .arg(colour.blue()));
}

// Lays out the lines as 1., 2. and so on, and names each text label with the prefix plus that
// number, counted from 1. buildUploadPage() relies on these names to find a single line again.
QWidget* numberedLines(const QStringList& lines, QWidget* parent, const QString& prefix) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (int i = 0; i < lines.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* n = app::ui::plainLabel(QString::number(i + 1) + QLatin1Char('.'), box);
        n->setFixedWidth(18);
        n->setStyleSheet(QStringLiteral("font-weight: bold;"));
        row->addWidget(n, 0, Qt::AlignTop);
        row->addWidget(text(lines[i], box, prefix + QString::number(i + 1)), 1);
        column->addLayout(row);
    }
    return box;
}

// Splits at both kinds of slash, so a path from either system works: C:\tmp\x.crt gives x.crt and
// /home/a/ gives a. A path made only of slashes has no parts and comes back whole.
QString lastPathPart(const QString& path) {
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

// A step title that takes taps.
class StepHeader : public QWidget {
public:
    // Takes a plain callback instead of declaring a signal, so the class needs no Q_OBJECT. The
    // callback is called without a check and must not be empty.
    StepHeader(QWidget* parent, std::function<void()> onTap) : QWidget(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release, and only inside the widget, so a user who pressed by mistake can drag
        // away to cancel.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// One title per step, in the order of pages_; buildStepHeader() reads it by step index, so it
// needs four entries.
const QStringList kStepTitles = {QStringLiteral("1. Datos"), QStringLiteral("2. Subir a ARCA"),
                                 QStringLiteral("3. Certificado"), QStringLiteral("4. Punto de venta")};

}  // namespace

// Used by the wizard and by the check dialog. The address comes from the default options, so it is
// the same whether or not the wizard works for production.
void openArcaPortal() {
    // The launcher refuses anything but web addresses; a refusal shows nothing.
    system::openExternalUrl(ArcaOptions::defaults().endpoints.portal);
}

// Builds the widgets in a fixed order: the screen size class first, because buildStepHeader()
// reads compact_, then the banner, the pages and the headers, and refresh() last. The build
// functions leave some labels empty, and refresh() fills them in.
ArcaSetupWizard::ArcaSetupWizard(QWidget* parent, QString cuit, QString businessName, int64_t pointOfSale,
                                 bool isProduction, OnFinish onFinish)
    : QDialog(parent),
      cuit_(std::move(cuit)),
      businessName_(std::move(businessName)),
      pointOfSale_(pointOfSale),
      isProduction_(isProduction),
      onFinish_(std::move(onFinish)) {
    setObjectName(QStringLiteral("arcaSetupWizard"));
    setWindowTitle(QStringLiteral("Asistente de Certificados ARCA (ex-AFIP)"));
    compact_ = app::isCompactScreen(parent);
    setFixedWidth(app::responsiveDialogWidth(parent, 650));
    // One height for every step, at most the panel's; a long step scrolls.
    setFixedHeight(std::min(app::scaledPanelHeight(parent, 0.9), 600));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(14);
    outer->addWidget(buildHeader());

    // Created without a parent, since tintedBox() below adopts it. Plain text format shows an
    // error message that contains markup as typed.
    auto* errorText = new QLabel;
    errorText->setObjectName(QStringLiteral("arcaWizardErrorText"));
    errorText->setWordWrap(true);
    errorText->setTextFormat(Qt::PlainText);
    errorLabel_ = errorText;
    QLabel* errorIcon = nullptr;
    errorBanner_ = tintedBox(this, QStringLiteral("arcaWizardError"), app::ui::dangerColor(), &errorIcon, errorText);
    errorIcon->setPixmap(app::ui::materialPixmap(QStringLiteral("error"), app::ui::dangerColor(), 22));
    // Comes after tintedBox(), which has just given the label a style without a colour.
    errorText->setStyleSheet(QStringLiteral("background: transparent; border: none; color: %1;")
                                 .arg(app::ui::dangerColor().darker(115).name()));
    outer->addWidget(errorBanner_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("arcaWizardScroll"));
    // Lets the content follow the width of the scroll area, so long texts wrap; the horizontal bar
    // is switched off to match.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    app::ui::setOwnStyleSheet(content, QStringLiteral("background: transparent;"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    scroll_ = scroll;
    content_ = content;

    pages_[0] = buildDataPage();
    pages_[1] = buildUploadPage();
    pages_[2] = buildCertificatePage();
    pages_[3] = buildPointOfSalePage();
    for (int i = 0; i < 4; ++i) headers_[i] = buildStepHeader(i);

    if (compact_) {
        // Vertical: each title with its page below it.
        for (int i = 0; i < 4; ++i) {
            column->addWidget(headers_[i]);
            auto* indent = new QHBoxLayout;
            // The indent puts the page under its title text, which starts after the 26 pixel
            // circle and 8 pixels of spacing, at 34.
            indent->setContentsMargins(36, 0, 0, 0);
            indent->addWidget(pages_[i]);
            column->addLayout(indent);
        }
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        for (int i = 0; i < 4; ++i) {
            row->addWidget(headers_[i]);
            // Three connecting lines for four headers. They carry the stretch, so spare width goes
            // to the lines and the titles keep their size.
            if (i < 3) {
                auto* line = new QFrame(content);
                line->setFixedHeight(1);
                line->setMinimumWidth(8);
                line->setStyleSheet(QStringLiteral("background: palette(mid);"));
                row->addWidget(line, 1, Qt::AlignVCenter);
            }
        }
        column->addLayout(row);
        auto* rule = new QFrame(content);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: palette(midlight);"));
        column->addWidget(rule);
        for (auto* page : pages_) column->addWidget(page);
    }
    column->addStretch(1);
    for (auto* page : pages_) page->setParent(content);
    // Needs the widgets of all four pages, since it writes to them without null checks; it also
    // hides the pages that are not the current step.
    refresh();
}

// The wizard deletes itself after closing, so the returned pointer is good only until then.
// QDialog::open() is named in full because this static function hides it.
ArcaSetupWizard* ArcaSetupWizard::open(QWidget* parent, QString cuit, QString businessName, int64_t pointOfSale,
                                       bool isProduction, OnFinish onFinish) {
    auto* wizard = new ArcaSetupWizard(parent, std::move(cuit), std::move(businessName), pointOfSale, isProduction,
                                       std::move(onFinish));
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->setWindowModality(Qt::WindowModal);
    wizard->QDialog::open();
    return wizard;
}

// Marks the wizard as finished before the base class closes it. Deletion comes later, and a
// generation or verification that resumes in between has to see that it should stop.
void ArcaSetupWizard::done(int result) {
    closed_ = true;
    QDialog::done(result);
}

QWidget* ArcaSetupWizard::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = text(QStringLiteral("Asistente de Certificados ARCA (ex-AFIP)"), header,
                       QStringLiteral("arcaWizardTitle"));
    app::ui::setOwnStyleSheet(title, QStringLiteral("font-size: 20px; font-weight: bold;"));
    auto* subtitle = text(QStringLiteral("Generación automática sin comandos en la terminal"), header,
                          QStringLiteral("arcaWizardSubtitle"));
    subtitle->setProperty(kRoleProperty, QStringLiteral("muted"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("arcaWizardClose"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setIconSize(QSize(24, 24));
    close->setToolTip(QStringLiteral("Cerrar"));
    app::ui::setThemedIcon(close, QStringLiteral("close"), QStringLiteral("onSurfaceVariant"), 24);
    connect(close, &QToolButton::clicked, this, [this] { reject(); });
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

// The header calls tapStep() with its own index, so the rules about which step may be opened stay
// in one place. The circle and title are kept in arrays because refresh() restyles them.
QWidget* ArcaSetupWizard::buildStepHeader(int step) {
    auto* header = new StepHeader(this, [this, step] { tapStep(step); });
    header->setObjectName(QStringLiteral("arcaWizardStep%1").arg(step));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    circles_[step] = new QLabel(header);
    // refresh() draws these 26 pixels with a radius of 13, half the side, which makes the label
    // round.
    circles_[step]->setFixedSize(26, 26);
    circles_[step]->setAlignment(Qt::AlignCenter);
    row->addWidget(circles_[step]);
    titles_[step] = app::ui::plainLabel(kStepTitles[step], header);
    titles_[step]->setObjectName(QStringLiteral("arcaWizardStepTitle%1").arg(step));
    row->addWidget(titles_[step]);
    // Stacked headers fill the width, and the stretch holds the title beside its circle. In the
    // wide layout the connecting lines take the spare room instead.
    if (compact_) row->addStretch(1);
    return header;
}

// The fields start with the values passed to the constructor. From then on the edits are what
// counts: generation and verification read the fields, not cuit_ or businessName_.
QWidget* ArcaSetupWizard::buildDataPage() {
    auto* page = new QWidget(this);
    auto* column = pageColumn(page, 0);
    column->addWidget(heading(QStringLiteral("Paso 1: Confirma los datos fiscales de tu comercio"), page));
    column->addWidget(text(QStringLiteral("Generaremos de forma segura tu Clave Privada y el Pedido de Certificado "
                                          "(.csr) oficial para AFIP."),
                           page));
    auto cuit = app::ui::makeFormField(QStringLiteral("CUIT del Titular o Empresa (11 dígitos)"),
                                       QStringLiteral("arcaWizardCuit"), page);
    cuitEdit_ = cuit.edit;
    // Only a hint for on-screen keyboards. It does not stop other characters from being typed,
    // such as the hyphens that runVerification() takes out.
    cuitEdit_->setInputMethodHints(Qt::ImhDigitsOnly);
    cuitEdit_->setPlaceholderText(QStringLiteral("20123456786"));
    cuitEdit_->setText(cuit_);
    column->addWidget(cuit.container);
    auto name = app::ui::makeFormField(QStringLiteral("Razón Social o Nombre Fantasía"),
                                       QStringLiteral("arcaWizardName"), page);
    nameEdit_ = name.edit;
    nameEdit_->setPlaceholderText(QStringLiteral("Ej: Mi Negocio SRL"));
    nameEdit_->setText(businessName_);
    column->addWidget(name.container);
    generateButton_ = button(QStringLiteral("Generar Clave Privada y Pedido CSR (1 Clic)"),
                             QStringLiteral("arcaWizardGenerate"), page, QStringLiteral("vpn_key"), true);
    generateBusy_ = new app::ui::ButtonBusyIcon(generateButton_);
    connect(generateButton_, &QPushButton::clicked, this, [this] { generate(); });
    column->addWidget(generateButton_);
    return page;
}

// This page can be reached only once keyPath_ is set, which is why its success box needs no
// condition of its own. File name and folder are filled in by refresh().
QWidget* ArcaSetupWizard::buildUploadPage() {
    auto* page = new QWidget(this);
    auto* column = pageColumn(page, 1);
    successText_ = text({}, page, QStringLiteral("arcaWizardSuccessText"));
    QLabel* icon = nullptr;
    auto* success = tintedBox(page, QStringLiteral("arcaWizardSuccess"), app::ui::successColor(), &icon, successText_);
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("check_circle"), app::ui::successColor(), 22));
    column->addWidget(success);
    column->addWidget(heading(QStringLiteral("Paso 2: Sube el archivo a la web de ARCA / AFIP"), page));
    // The empty fourth entry keeps the place of the line that names the request file; its text
    // depends on the generated path and is set in refresh().
    auto* lines = numberedLines(
        {QStringLiteral("Ingresa al portal de AFIP con CUIT y Clave Fiscal."),
         QStringLiteral("Entra al servicio \"Administración de Certificados Digitales\"."),
         QStringLiteral("Haz clic en \"Agregar Alias\" (ej: \"SistemaPOS\")."), QString(),
         QStringLiteral("Descarga el certificado resultante (archivo con extensión .crt).")},
        page, QStringLiteral("arcaWizardUploadLine"));
    // The name is the prefix above plus the line's number. If the prefix or the order of the lines
    // changes, this has to change too, because refresh() uses the pointer unchecked.
    uploadLine4_ = lines->findChild<QLabel*>(QStringLiteral("arcaWizardUploadLine4"));
    column->addWidget(lines);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* portal = button(QStringLiteral("Abrir Portal AFIP"), QStringLiteral("arcaWizardPortalAfip"), page,
                          QStringLiteral("open_in_browser"));
    connect(portal, &QPushButton::clicked, this, [] { openArcaPortal(); });
    auto* next = button(QStringLiteral("Ya tengo el .crt (Continuar)"), QStringLiteral("arcaWizardHaveCrt"), page,
                        QStringLiteral("arrow_forward"), true);
    // Moves on without asking for the certificate yet; choosing it is the task of the next page.
    connect(next, &QPushButton::clicked, this, [this] {
        step_ = 2;
        refresh();
    });
    row->addWidget(portal);
    row->addWidget(next);
    row->addStretch(1);
    column->addLayout(row);
    return page;
}

QWidget* ArcaSetupWizard::buildCertificatePage() {
    auto* page = new QWidget(this);
    auto* column = pageColumn(page, 2);
    column->addWidget(heading(QStringLiteral("Paso 3: Carga el Certificado (.crt) descargado de AFIP"), page));
    column->addWidget(text(QStringLiteral("La Clave Privada generada ya quedó guardada y vinculada en el sistema "
                                          "automáticamente."),
                           page));
    auto* box = new QFrame(page);
    box->setObjectName(QStringLiteral("arcaWizardFileBox"));
    box->setStyleSheet(QStringLiteral("QFrame#arcaWizardFileBox { border: 1px dashed palette(mid); border-radius: "
                                      "8px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(box);
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("description"), app::ui::appliedTheme().scheme.primary, 28));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    certName_ = text({}, box, QStringLiteral("arcaWizardCertName"));
    certName_->setStyleSheet(QStringLiteral("font-weight: bold; border: none;"));
    certHint_ = text({}, box, QStringLiteral("arcaWizardCertHint"));
    certHint_->setProperty(kRoleProperty, QStringLiteral("muted"));
    certHint_->setStyleSheet(QStringLiteral("border: none;"));
    texts->addWidget(certName_);
    texts->addWidget(certHint_);
    row->addLayout(texts, 1);
    browseButton_ = button(QStringLiteral("Examinar .crt"), QStringLiteral("arcaWizardBrowse"), box,
                           QStringLiteral("folder_open"));
    connect(browseButton_, &QPushButton::clicked, this, [this] { pickCertificateFile(); });
    row->addWidget(browseButton_, 0, Qt::AlignVCenter);
    column->addWidget(box);
    verifyContinue_ = button(QStringLiteral("Verificar punto de venta (Continuar)"),
                             QStringLiteral("arcaWizardVerifyContinue"), page, QStringLiteral("arrow_forward"), true);
    // The page is switched first, so the user sees the progress row as soon as the check starts.
    // The button is enabled only with a certificate chosen, so this path has both files at hand.
    connect(verifyContinue_, &QPushButton::clicked, this, [this] {
        step_ = 3;
        refresh();
        verifyWizardPointOfSale();
    });
    column->addWidget(verifyContinue_);
    return page;
}

QWidget* ArcaSetupWizard::buildPointOfSalePage() {
    auto* page = new QWidget(this);
    auto* column = pageColumn(page, 3);
    column->addWidget(heading(QStringLiteral("Paso 4: Punto de venta de Web Services"), page));
    column->addWidget(text(QStringLiteral("Cada factura electrónica sale por un punto de venta. Si ya tenés uno de "
                                          "Web Services, se verifica automáticamente; si no, hay que crearlo en "
                                          "ARCA."),
                           page));

    // The progress row, the prompt and the status box share one place on the page, and refresh()
    // shows one of them: the row while verifying, the prompt before there is a status, the box
    // afterwards.
    verifyingRow_ = new QWidget(page);
    verifyingRow_->setObjectName(QStringLiteral("arcaWizardVerifying"));
    auto* busy = new QHBoxLayout(verifyingRow_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(10);
    busy->addWidget(new app::ui::ProgressRing(22, verifyingRow_));
    busy->addWidget(text(QStringLiteral("Consultando puntos de venta en ARCA..."), verifyingRow_), 1);
    column->addWidget(verifyingRow_);
    statusPrompt_ = text(QStringLiteral("Presioná \"Verificar\" para consultar los puntos de venta habilitados."),
                         page, QStringLiteral("arcaWizardStatusPrompt"));
    column->addWidget(statusPrompt_);
    statusLabel_ = text({}, page, QStringLiteral("arcaWizardStatus"));
    // The colour here is only a start; refresh() repaints the box and its icon for the latest
    // result. statusIcon_ is set by this call through the pointer argument.
    statusBox_ = tintedBox(page, QStringLiteral("arcaWizardStatusBox"), app::ui::successColor(), &statusIcon_,
                           statusLabel_);
    column->addWidget(statusBox_);

    // Kept in one widget so that refresh() can hide the instructions as a whole once the point of
    // sale is ready.
    howTo_ = new QWidget(page);
    howTo_->setObjectName(QStringLiteral("arcaWizardHowTo"));
    auto* how = new QVBoxLayout(howTo_);
    how->setContentsMargins(0, 0, 0, 0);
    how->setSpacing(8);
    how->addWidget(numberedLines(
        {QStringLiteral("Ingresá a ARCA con clave fiscal."),
         QStringLiteral("Buscá \"Administración de puntos de venta y domicilios\"."),
         QStringLiteral("Entrá a \"A/B/M de puntos de venta\" → Agregar."),
         QStringLiteral("En Sistema elegí la opción de Web Services según tu condición.")},
        howTo_, QStringLiteral("arcaWizardHowToLine")));
    auto* note = text(QStringLiteral("El número de ese punto de venta es el que tenés que poner en \"Pto. Venta\" en "
                                     "Ajustes → Fiscal (por defecto es 1)."),
                      howTo_);
    note->setProperty(kRoleProperty, QStringLiteral("muted"));
    how->addWidget(note);
    column->addWidget(howTo_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* portal = button(QStringLiteral("Abrir Portal ARCA"), QStringLiteral("arcaWizardPortalArca"), page,
                          QStringLiteral("open_in_browser"));
    connect(portal, &QPushButton::clicked, this, [] { openArcaPortal(); });
    verifyAgain_ = button(QStringLiteral("Ya lo creé, verificar"), QStringLiteral("arcaWizardVerifyAgain"), page,
                          QStringLiteral("refresh"));
    connect(verifyAgain_, &QPushButton::clicked, this, [this] { verifyWizardPointOfSale(); });
    row->addWidget(portal);
    row->addWidget(verifyAgain_);
    row->addStretch(1);
    column->addLayout(row);
    // Starts without a label because refresh() words it by the result. It can be pressed before
    // the point of sale is confirmed, and certificatePath_ may then still be empty when it is
    // passed on.
    finish_ = button({}, QStringLiteral("arcaWizardFinish"), page, QStringLiteral("done_all"), true);
    connect(finish_, &QPushButton::clicked, this, [this] {
        // The paths reach the settings form only here; nothing is stored by the wizard.
        if (keyPath_ && onFinish_) onFinish_(*keyPath_, certificatePath_);
        accept();
    });
    column->addWidget(finish_);
    return page;
}

// Before generation csrPath_ is empty, yet refresh() already asks for the name, so a default
// stands in. Afterwards /docs/a.csr gives a.csr.
QString ArcaSetupWizard::requestFileName() const {
    return csrPath_ ? lastPathPart(*csrPath_) : QStringLiteral("pedido_arca.csr");
}

// Going back or staying is open to the user; going forward needs a generated key. At step 0
// without a key, a tap on step 2 is ignored; with a key it may jump straight from 0 to 3.
void ArcaSetupWizard::tapStep(int step) {
    if (step < 0 || step > 3) return;
    if (step > step_ && !keyPath_) return;
    step_ = step;
    refresh();
}

void ArcaSetupWizard::pickCertificateFile() {
    const QString chosen = app::ui::askFileToOpen(this, QStringLiteral("Certificado (.crt)"), system::downloadsFolder(),
                                                  QStringLiteral("Certificados (*.crt *.cert *.pem)"));
    // An empty answer means the user cancelled, and the certificate chosen before stays. Only the
    // path is noted here; the file itself is not read.
    if (chosen.isEmpty()) return;
    certificatePath_ = chosen;
    refresh();
}

QCoro::Task<void> ArcaSetupWizard::generate() {
    return runGeneration(QPointer<ArcaSetupWizard>(this));
}

// Static and working on a QPointer, so that a wizard deleted during the wait is noticed on
// resuming. generating_ turns a second click into a no-op and makes refresh() show the button as
// busy.
QCoro::Task<void> ArcaSetupWizard::runGeneration(QPointer<ArcaSetupWizard> self) {
    if (self->generating_) co_return;
    self->generating_ = true;
    self->error_.reset();
    self->refresh();
    auto job = generateKeyAndCsr(self->nameEdit_->text(), self->cuitEdit_->text());
    // Failure comes back as a result with a message, not as an empty value, so generated has to be
    // read before the paths.
    const CsrGenerationResult result = co_await job;
    if (!alive(self)) co_return;
    self->generating_ = false;
    if (result.generated) {
        self->keyPath_ = result.keyPath;
        self->csrPath_ = result.csrPath;
        self->folder_ = result.folder;
        // Opens the upload page. On failure the step stays where it is, the message goes to the
        // banner, and paths from an earlier success are left alone.
        self->step_ = 1;
    } else {
        self->error_ = result.message;
    }
    self->refresh();
}

QCoro::Task<void> ArcaSetupWizard::verifyWizardPointOfSale() {
    return runVerification(QPointer<ArcaSetupWizard>(this));
}

// Asks ARCA for the taxpayer's points of sale and turns the answer into pointOfSaleReady_ and a
// sentence in status_. Four outcomes are told apart: the request failed, the number is not in the
// list, it is blocked, or it is enabled.
QCoro::Task<void> ArcaSetupWizard::runVerification(QPointer<ArcaSetupWizard> self) {
    if (!self->keyPath_ || !self->certificatePath_) {
        self->status_ = QStringLiteral("Cargá el certificado (.crt) descargado de ARCA para poder verificar.");
        self->refresh();
        co_return;
    }
    if (self->verifying_) co_return;
    // Set before the first wait, so a click during the request returns at the check above.
    // Clearing the status takes the old answer off the page meanwhile.
    self->verifying_ = true;
    self->status_.reset();
    self->numbers_.clear();
    self->refresh();

    // The wizard stores nothing, so the request runs on a profile put together from the fields and
    // the chosen files.
    data::BusinessProfile profile;
    profile.businessName = self->nameEdit_->text().trimmed();
    // ARCA numbers are often written with hyphens: " 20-12345678-6 " becomes 20123456786, with the
    // outer spaces gone as well.
    profile.taxId = self->cuitEdit_->text().trimmed().remove(QLatin1Char('-'));
    profile.enableArcaBilling = true;
    profile.pointOfSale = self->pointOfSale_;
    profile.isProduction = self->isProduction_;
    profile.certificatePath = self->certificatePath_;
    profile.privateKeyPath = self->keyPath_;
    const int64_t wanted = self->pointOfSale_;

    std::optional<std::vector<ArcaPointOfSale>> points;
    QString failure;
    try {
        // The service lives in the coroutine frame until the try block ends, so it is still there
        // when the request resumes.
        ArcaService service;
        auto request = service.getPointsOfSale(profile);
        points = co_await request;
    } catch (const std::exception& e) {
        failure = bk::errorText(e);
        // Same clean-up as in the check dialog: the 11 characters of "Exception: " are cut out and
        // the rest of the message is kept.
        const int at = failure.indexOf(QLatin1String("Exception: "));
        if (at >= 0) failure.remove(at, 11);
    }
    if (!alive(self)) co_return;

    const QString number = QString::number(wanted);
    // No value means the request threw. An empty list is a proper answer and is handled below as a
    // taxpayer without points of sale.
    if (!points) {
        self->pointOfSaleReady_ = false;
        self->status_ = failure;
    } else {
        // Only the block counts; a drop date does not.
        const auto found = std::find_if(points->begin(), points->end(),
                                        [&](const ArcaPointOfSale& p) { return p.number == wanted; });
        if (found == points->end()) {
            self->pointOfSaleReady_ = false;
            QList<int> numbers;
            // The numbers are copied out and sorted for the message. With 3 wanted and 5 and 1
            // returned, the user reads that 3 is not enabled and that ARCA has 1, 5.
            for (const auto& p : *points) numbers << p.number;
            std::sort(numbers.begin(), numbers.end());
            self->numbers_ = numbers;
            if (numbers.isEmpty()) {
                self->status_ = QStringLiteral("No hay ningún punto de venta de Web Services habilitado para este CUIT.");
            } else {
                QStringList list;
                for (int n : numbers) list << QString::number(n);
                self->status_ = QStringLiteral("El punto de venta ") + number +
                                QStringLiteral(" no está habilitado. En ARCA tenés: ") +
                                list.join(QStringLiteral(", ")) + QLatin1Char('.');
            }
        } else if (found->blocked) {
            // The number exists but cannot be used, so the message says blocked; listing the other
            // numbers would not explain it.
            self->pointOfSaleReady_ = false;
            self->status_ = QStringLiteral("El punto de venta ") + number + QStringLiteral(" está bloqueado en ARCA.");
        } else {
            self->pointOfSaleReady_ = true;
            self->status_ = QStringLiteral("El punto de venta ") + number + QStringLiteral(" está habilitado y activo.");
        }
    }
    self->verifying_ = false;
    self->refresh();
}

// The one place where the wizard's state reaches its widgets. It can be called at any time after
// construction and as often as needed, because it sets each property from the members and does not
// depend on what was shown before.
void ArcaSetupWizard::refresh() {
    const auto& scheme = app::ui::appliedTheme().scheme;
    errorBanner_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));

    // The first two steps count as done by position, the last two by what was obtained. At step_ 2
    // without a certificate this is true, true, false, false: circles 1 and 2 carry a check mark,
    // 3 is coloured with its number, and 4 is grey.
    const bool complete[4] = {step_ >= 1, step_ >= 2, certificatePath_.has_value(), pointOfSaleReady_};
    for (int i = 0; i < 4; ++i) {
        const bool active = step_ >= i;
        const QColor fill = active ? scheme.primary : QColor(0x9e, 0x9e, 0x9e);
        if (complete[i]) {
            circles_[i]->setText({});
            circles_[i]->setPixmap(app::ui::materialPixmap(QStringLiteral("check"), Qt::white, 18));
        } else {
            // A QLabel shows either text or a pixmap, and the later call wins, so the pixmap is
            // cleared before the number is set. The other branch goes the opposite way round.
            circles_[i]->setPixmap({});
            circles_[i]->setText(QString::number(i + 1));
        }
        circles_[i]->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 13px; font-weight: "
                                                  "bold;")
                                       .arg(fill.name()));
        titles_[i]->setStyleSheet(QStringLiteral("font-weight: %1; color: %2;")
                                      .arg(i == step_ ? QStringLiteral("bold") : QStringLiteral("normal"),
                                           active ? scheme.onSurface.name() : QStringLiteral("#9e9e9e")));
        headers_[i]->setProperty("complete", complete[i]);
        pages_[i]->setVisible(i == step_);
    }

    generateButton_->setText(generating_ ? QStringLiteral("Generando archivos criptográficos...")
                                         : QStringLiteral("Generar Clave Privada y Pedido CSR (1 Clic)"));
    // refresh() runs for many reasons while a key is being generated, so the busy icon is started
    // and stopped only when its state really changes.
    if (generating_ && !generateBusy_->isBusy()) generateBusy_->start();
    if (!generating_ && generateBusy_->isBusy()) generateBusy_->stop();

    const QString file = requestFileName();
    successText_->setText(QStringLiteral("¡Archivos generados con éxito!\nGuardamos \"") + file +
                          QStringLiteral("\" en tu carpeta: ") + folder_.value_or(QString()));
    uploadLine4_->setText(QStringLiteral("En el campo \"Examinar / Subir CSR\", selecciona el archivo \"") + file +
                          QStringLiteral("\"."));

    if (certificatePath_) {
        certName_->setText(lastPathPart(*certificatePath_));
        certHint_->setText(*certificatePath_);
        browseButton_->setText(QStringLiteral("Cambiar"));
    } else {
        certName_->setText(QStringLiteral("Ningún archivo .crt seleccionado"));
        certHint_->setText(QStringLiteral("Busca el archivo en tu carpeta de Descargas"));
        browseButton_->setText(QStringLiteral("Examinar .crt"));
    }
    // Checking the point of sale needs the certificate, so the way on from this page opens only
    // when one is chosen. Tapping the step header is still possible, and runVerification() then
    // explains what is lacking.
    verifyContinue_->setEnabled(certificatePath_.has_value());

    verifyingRow_->setVisible(verifying_);
    // status_ being unset means that nothing has been asked yet, which differs from a status that
    // holds a failure text; only the first shows the prompt.
    statusPrompt_->setVisible(!verifying_ && !status_);
    statusBox_->setVisible(!verifying_ && status_.has_value());
    statusLabel_->setText(status_.value_or(QString()));
    // Anything short of ready is a warning, a failed request included, so the colour and icon
    // depend on the flag and not on the text.
    const QColor statusColour = pointOfSaleReady_ ? app::ui::successColor() : app::ui::warningColor();
    paintBox(statusBox_, statusColour);
    statusIcon_->setPixmap(app::ui::materialPixmap(
        pointOfSaleReady_ ? QStringLiteral("check_circle") : QStringLiteral("error"), statusColour, 22));
    howTo_->setVisible(!pointOfSaleReady_);
    verifyAgain_->setEnabled(!verifying_);
    // The label tells the user what finishing means at this point: the setup is complete, or the
    // check is left for later.
    finish_->setText(pointOfSaleReady_ ? QStringLiteral("Finalizar Configuración")
                                       : QStringLiteral("Finalizar (verificar después)"));

}

}  // namespace bk::invoicing::ui
