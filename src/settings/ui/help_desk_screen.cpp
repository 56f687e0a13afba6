/*
 * Builds the help desk screen: a chat that answers usage questions, a manual of expandable cards,
 * and a tab that starts on-screen tours and shows a short system diagnostic. Typed and tapped
 * questions alike reach answerHelpQuestion, which posts them and starts the answer coroutine; that
 * tries stored knowledge, then the online assistant if a key exists, and otherwise a fallback
 * text. The constructor builds the tabs first, because the greeting, guide switch and diagnostic
 * rows fill widgets created there. Work that finishes later holds a QPointer, since the screen may
 * be gone by then.
 */
#include "settings/ui/help_desk_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/theme.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/main_shell.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"
#include "platform/core/signal_wait.h"
#include "platform/system/url_launcher.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "app/business_profile_repository.h"
#include "settings/ui/settings_widgets.h"

namespace bk::settings::ui {

using app::ui::kRoleProperty;

namespace {

const QString kTitle = QStringLiteral("Mesa de Ayuda & Bot Guía");
// The version is written out in this literal, while the diagnostic rows and the copied text take
// theirs from kAppVersionText, so the two are changed separately.
const QString kFooter = QStringLiteral("Brenca Korvat v1.0.9");
// These three stand in for profile values in diagnosticRows: the first while the profile is
// loading, the second for any other state that is not loaded, the third for a loaded profile whose
// web address is blank.
const QString kLoadingValue = QStringLiteral("Consultando…");
const QString kUnavailableValue = QStringLiteral("No disponible");
const QString kUnconfigured = QStringLiteral("Sin configurar");

// One card of the manual. The colour paints the icon and, thinned by tint, the circle behind it.
// The icon name goes to materialPixmap as it stands, without passing through materialName, so an
// "_outlined" suffix would not be removed here.
struct ManualSection {
    QColor color;
    QString icon;
    QString title;
    QString subtitle;
    QString body;
};

// The list is built on the first call and kept until the program ends, so the returned reference
// stays valid. Cards appear in list order and buildManualTab numbers their object names by
// position, while the number in each title is typed by hand. Inserting a section therefore means
// renumbering the later titles, and it also shifts the later object names.
const std::vector<ManualSection>& manualSections() {
    static const std::vector<ManualSection> sections = {
        {QColor(0x2E, 0x7D, 0x32), QStringLiteral("account_balance_wallet"),
         QStringLiteral("Módulo 1: Caja Diaria y Arqueo de Turno"),
         QStringLiteral("Apertura de caja, registro de gastos en efectivo y cierre con cálculo de diferencias."),
         QStringLiteral("• **Apertura:** En Caja Diaria escribí el fondo inicial de la gaveta y tocá ABRIR CAJA.\n"
                        "• **Durante el día:** Las ventas en efectivo y los cobros de deudas suman al dinero esperado "
                        "en la gaveta.\n"
                        "• **Egresos:** Registrá los retiros para proveedores o gastos pagados con el efectivo de la "
                        "gaveta.\n"
                        "• **Cierre de Caja:** Contá el efectivo real, escribilo en CIERRE DE CAJA y tocá Cerrar Caja: "
                        "el sistema muestra el sobrante o el faltante.")},
        {QColor(0x15, 0x65, 0xC0), QStringLiteral("point_of_sale"),
         QStringLiteral("Módulo 2: Punto de Venta (POS) y Cobros"),
         QStringLiteral("Ventas en mostrador, lector de código de barras, medios de pago y tickets."),
         QStringLiteral("• **Buscar Producto:** Escribí el nombre, el SKU o pasá el lector de código de barras por el "
                        "buscador.\n"
                        "• **Venta Rápida:** Con los botones de cantidad de cada línea sumás o restás unidades del "
                        "ticket.\n"
                        "• **Medios de Pago:** Al tocar COBRAR elegís efectivo, tarjeta, transferencia, cheque o "
                        "cuenta corriente.\n"
                        "• **Ticket de Venta:** Imprimilo en 80 mm o 58 mm, o compartilo en forma digital.")},
        {QColor(0x6A, 0x1B, 0x9A), QStringLiteral("local_shipping"),
         QStringLiteral("Módulo 3: Compras a Proveedores y Lector Inteligente"),
         QStringLiteral("Carga automática con IA Gemini Vision, escáner de fotos/PDF y aumento de stock."),
         QStringLiteral("• **Escanear Factura:** En Proveedores tocá Cargar Compra y elegí la foto o el PDF del "
                        "comprobante.\n"
                        "• **IA Gemini Vision:** Con una API Key en Ajustes ➔ Inteligencia Artificial se leen fotos con "
                        "sombras o baja calidad.\n"
                        "• **Modo Offline:** Sin clave, el OCR local lee el comprobante sin internet.\n"
                        "• **Asentar Compra:** Revisá los ítems; los productos nuevos se crean y suben el stock y el "
                        "saldo del proveedor.")},
        {QColor(0x00, 0x83, 0x8F), QStringLiteral("assignment_turned_in"),
         QStringLiteral("Módulo 4: Seguimientos Financieros (Cheques, Tarjetas, Gastos)"),
         QStringLiteral("Control de cheques propios/terceros, cupones de posnet con comisiones y gastos operativos."),
         QStringLiteral("• **Cheques:** En Seguimientos ➔ Cheques registrás cheques propios y de terceros y seguís "
                        "su estado.\n"
                        "• **Tarjetas:** En Tarjetas & Cupones controlás la comisión y el neto de cada cupón hasta que "
                        "se acredita.\n"
                        "• **Gastos Operativos:** Cargá alquiler, servicios y otros gastos para conocer tu "
                        "rentabilidad real.")},
        {QColor(0xC6, 0x28, 0x28), QStringLiteral("receipt_long"),
         QStringLiteral("Módulo 5: Facturación Electrónica ARCA (AFIP)"),
         QStringLiteral("Emisión de Facturas A, B, C y M oficiales con CAE y código QR."),
         QStringLiteral("• **Configuración:** En Ajustes ➔ Fiscal (ARCA) cargás el certificado, la clave y el punto "
                        "de venta.\n"
                        "• **Emisión:** Al cobrar elegís el tipo de comprobante; la factura se autoriza antes de "
                        "guardar la venta.\n"
                        "• **CAE Oficial:** Cada factura lleva su CAE y el código QR que exige ARCA.")},
        {QColor(0xEF, 0x6C, 0x00), QStringLiteral("add_box"),
         QStringLiteral("Módulo 6: Crear Productos y Gestionar el Catálogo"),
         QStringLiteral("Altas rápidas desde el POS o Inventario, fotos, variantes y sincronización con la tienda "
                        "web."),
         QStringLiteral("• **Alta rápida:** Desde el Punto de Venta tocá el botón de producto nuevo sin dejar la "
                        "venta.\n"
                        "• **Alta completa:** En Inventario el editor reúne nombre, precios, fotos, variantes y stock.\n"
                        "• **IA:** Con una API Key de Gemini el editor escribe la descripción por vos.\n"
                        "• **Multi-canal:** El producto queda en el punto de venta, la tienda web y Mercado Libre.")},
        {QColor(0x28, 0x35, 0x93), QStringLiteral("people"), QStringLiteral("Módulo 7: Clientes y Cuentas Corrientes"),
         QStringLiteral("Altas, saldos, cobro de deudas y venta fiada desde el mostrador."),
         QStringLiteral("• **Alta de cliente:** En Clientes tocá el botón de nuevo cliente y cargá nombre y DNI/CUIT.\n"
                        "• **Venta fiado:** En el Punto de Venta asigná el cliente y cobrá con cuenta corriente.\n"
                        "• **Cobro de deuda:** Desde el perfil del cliente registrás los pagos de su saldo.\n"
                        "• **Historial:** El perfil muestra las compras y los movimientos de la cuenta.")},
        {QColor(0x00, 0x79, 0x6B), QStringLiteral("language"),
         QStringLiteral("Módulo 8: De Zavuvi Web (Sincronización con el Builder)"),
         QStringLiteral("Creación del sitio, subdominio propio, sincronización de catálogo y editor visual."),
         QStringLiteral("• **Crear tienda:** Elegí nombre, subdominio y plantilla; la tienda queda vinculada al POS.\n"
                        "• **Sincronización:** El catálogo, las fotos y el stock se suben solos o cuando vos quieras.\n"
                        "• **Editor:** El editor visual cambia colores, textos y páginas.\n"
                        "• **Estado:** La tarjeta de estado muestra si la tienda está activa y publicada.")},
        {QColor(0xF9, 0xA8, 0x25), QStringLiteral("shopping_bag"),
         QStringLiteral("Módulo 9: Mercado Libre (Publicación y Ventas)"),
         QStringLiteral("Vinculación de la cuenta ML, publicación desde tu catálogo y sync de stock."),
         QStringLiteral("• **Vincular:** Conectá tu cuenta de vendedor desde el navegador con un clic.\n"
                        "• **Publicar:** Elegí un producto del catálogo, revisá precio y stock y publicalo.\n"
                        "• **Ventas:** Las órdenes se traen como ventas del POS.\n"
                        "• **Regla de oro:** El punto de venta manda: precio y stock salen siempre de tu catálogo.")},
        {QColor(0x45, 0x5A, 0x64), QStringLiteral("bar_chart"), QStringLiteral("Módulo 10: Estadísticas e Informes"),
         QStringLiteral("Rentabilidad, rankings de productos/vendedores y exportación a Excel."),
         QStringLiteral("• **Períodos:** Elegí hoy, semana, mes, año o un rango de fechas.\n"
                        "• **Métricas:** Ventas, ganancia y ticket promedio del período.\n"
                        "• **Rankings:** Los productos y vendedores que más venden.\n"
                        "• **Exportar:** Bajá el informe en CSV para abrirlo en Excel.")},
    };
    return sections;
}

// Keeps the hue and lowers the opacity: the default 36 of 255 is about 14 percent, the chat banner
// asks for 24 (about 9 percent) and the user bubble for 40 (about 16 percent). Working on a copy
// leaves the caller's colour unchanged.
QColor tint(const QColor& c, int alpha = 36) {
    QColor t = c;
    t.setAlpha(alpha);
    return t;
}

// Spells out the alpha for a style sheet, which QColor::name() leaves out by default. All four
// parts use the 0 to 255 scale, so the tinted green of the first manual card becomes
// rgba(46,125,50,36).
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A Material icon in a circle tinted with its colour.
QLabel* iconCircle(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    // Integer arithmetic makes the glyph about 55 percent of the circle: a size of 40 gives 22,
    // and 32 gives 17 because 17.6 is cut down. The radius set below is half the size, which
    // rounds the square label into a full circle.
    label->setPixmap(app::ui::materialPixmap(icon, color, size * 11 / 20));
    label->setStyleSheet(
        QStringLiteral("background:%1;border-radius:%2px;border:none;").arg(rgba(tint(color))).arg(size / 2));
    return label;
}

// Fixing the format to plain text stops Qt from guessing, so a setting or profile value that
// contains tags is shown as typed instead of being rendered. With an empty style no sheet is set
// here.
QLabel* wrapped(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

QLabel* footer(QWidget* parent) {
    auto* label = wrapped(kFooter, parent, QStringLiteral("color:palette(mid);font-size:12px;border:none;"));
    label->setObjectName(QStringLiteral("helpDeskFooter"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Hands back two things: the scroll area as the result and the layout to fill through the column
// reference. The layout belongs to the inner widget and the scroll area owns that widget, so
// callers only borrow the column pointer and must not delete it.
QScrollArea* scrollColumn(QWidget* parent, QVBoxLayout*& column) {
    auto* scroll = new QScrollArea(parent);
    // The inner widget follows the width of the viewport, so wrapped labels break their lines to
    // fit. That is what allows the horizontal scroll bar to be switched off below without cutting
    // off the text.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    scroll->setWidget(inner);
    return scroll;
}

QString materialName(const QString& name) {
    QString n = name;
    // The suffix is nine characters long, underscore included, so "shopping_bag_outlined" becomes
    // "shopping_bag". Names without it are returned unchanged.
    if (n.endsWith(QStringLiteral("_outlined"))) n.chop(9);
    return n;
}

// A card whose header shows or hides its body.
class ExpandCard : public QFrame {
public:
    // The object name is also the stem for the parts: helpDeskDiagnostic yields
    // helpDeskDiagnosticHeader and helpDeskDiagnosticBody. The card starts collapsed and empty;
    // callers then create their widgets under body() and place them with bodyLayout().
    ExpandCard(const QString& icon, const QColor& color, const QString& title, const QString& subtitle,
               const QString& objectName, QWidget* parent)
        : QFrame(parent) {
        setObjectName(objectName);
        setProperty(kRoleProperty, QStringLiteral("card"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(8);
        // The whole header is one button, so mouse clicks and keyboard activation both arrive
        // through its clicked signal. The button has no text of its own; the icon, the two labels
        // and the chevron are children laid out inside it.
        header_ = new QPushButton(this);
        header_->setObjectName(objectName + QStringLiteral("Header"));
        header_->setFlat(true);
        header_->setCursor(Qt::PointingHandCursor);
        header_->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;text-align:left;}"));
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(iconCircle(icon, color, 40, header_));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* t = wrapped(title, header_, QStringLiteral("font-weight:bold;font-size:15px;border:none;"));
        // The labels lie on top of the button. Letting mouse events pass through them means a
        // click on the title, subtitle or chevron reaches the button underneath.
        t->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* s = wrapped(subtitle, header_, QStringLiteral("color:palette(mid);font-size:12px;border:none;"));
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(t);
        texts->addWidget(s);
        row->addLayout(texts, 1);
        chevron_ = new QLabel(header_);
        chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron_);
        // A QPushButton works out its size hint from its own text and icon, not from a layout
        // placed inside it. Without this minimum the empty button would be too low for the 40
        // pixel circle and the two lines of text.
        header_->setMinimumHeight(60);
        column->addWidget(header_);
        body_ = new QWidget(this);
        body_->setObjectName(objectName + QStringLiteral("Body"));
        bodyLayout_ = new QVBoxLayout(body_);
        // The left margin of 52 is the 40 pixel icon circle plus the 12 pixel row spacing, so the
        // body lines up under the title. Changing either header value means changing this one too.
        bodyLayout_->setContentsMargins(52, 0, 0, 4);
        bodyLayout_->setSpacing(6);
        column->addWidget(body_);
        // isVisibleTo(this) tells whether the body is open relative to the card, even when the
        // card itself is on a hidden tab. Plain isVisible() would report false there, and a toggle
        // from code would always open the card.
        QObject::connect(header_, &QPushButton::clicked, this, [this] { setExpanded(!body_->isVisibleTo(this)); });
        // This must come last, since setExpanded uses both body_ and chevron_. It also gives the
        // chevron its first pixmap.
        setExpanded(false);
    }

    QVBoxLayout* bodyLayout() const { return bodyLayout_; }
    QWidget* body() const { return body_; }
    // A hidden body takes no room in the column, so the card shrinks to its header. The chevron
    // shows what a click will do next, and it is redrawn in the theme colour that applies at the
    // time of the call.
    void setExpanded(bool expanded) {
        body_->setVisible(expanded);
        chevron_->setPixmap(app::ui::materialPixmap(expanded ? QStringLiteral("expand_less")
                                                             : QStringLiteral("expand_more"),
                                                    app::ui::appliedTheme().scheme.onSurfaceVariant, 24));
    }

private:
    QPushButton* header_ = nullptr;
    QLabel* chevron_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
};

// Only the look is set here; the caller connects clicked. Chips of one group are given the same
// object name, so the name identifies the group and not a single chip.
QPushButton* chip(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{border:1px solid palette(mid);border-radius:14px;"
                                         "padding:4px 12px;background:palette(base);color:palette(text);font-size:12px;}"
                                         "QPushButton:hover{background:palette(alternate-base);}"));
    return button;
}

}  // namespace

// Each entry holds a key, title, description, icon and module index. The key selects the tour and
// the index selects the module to open, so two entries may share an index: "inventario" and
// "producto" both open 3, "ajustes" and "arca" both open 11. Rows in the guides tab follow this
// order, and the static list keeps the reference valid until the program ends.
const std::vector<GuideEntry>& guideRegistry() {
    static const std::vector<GuideEntry> entries = {
        {QStringLiteral("dashboard"), QStringLiteral("Panel Principal"),
         QStringLiteral("Resumen del día, recordatorios y accesos rápidos personalizables."), QStringLiteral("dashboard"),
         0},
        {QStringLiteral("pos"), QStringLiteral("Punto de Venta"),
         QStringLiteral("Buscar productos, armar el ticket, aplicar promociones y cobrar."),
         QStringLiteral("point_of_sale"), 1},
        {QStringLiteral("caja"), QStringLiteral("Caja Diaria"),
         QStringLiteral("Abrir caja, registrar retiros y cerrar con arqueo de efectivo."),
         QStringLiteral("account_balance_wallet"), 2},
        {QStringLiteral("inventario"), QStringLiteral("Catálogo e Inventario"),
         QStringLiteral("Cargar productos, categorías, importar CSV y ajustar stock."), QStringLiteral("inventory"), 3},
        {QStringLiteral("producto"), QStringLiteral("Crear un Producto"),
         QStringLiteral("Alta completa: nombre, código, precios, fotos y guardar."), QStringLiteral("add_box"), 3},
        {QStringLiteral("clientes"), QStringLiteral("Clientes"),
         QStringLiteral("Dar de alta clientes, ver su perfil y cuenta corriente."), QStringLiteral("people"), 4},
        {QStringLiteral("promociones"), QStringLiteral("Promociones"),
         QStringLiteral("Crear descuentos automáticos (NxM, porcentaje, combos) para el POS."),
         QStringLiteral("local_offer"), 5},
        {QStringLiteral("proveedores"), QStringLiteral("Proveedores y Compras"),
         QStringLiteral("Alta de proveedores, cargar compras, pedidos y saldar deudas."),
         QStringLiteral("local_shipping"), 6},
        {QStringLiteral("envios"), QStringLiteral("Envíos"),
         QStringLiteral("Repartos locales, despachos externos y carriers."), QStringLiteral("delivery_dining"), 7},
        {QStringLiteral("logistica"), QStringLiteral("Choferes"),
         QStringLiteral("Registrar choferes, vehículos y sus pagos."), QStringLiteral("map"), 8},
        {QStringLiteral("seguimientos"), QStringLiteral("Seguimientos"),
         QStringLiteral("Cuentas corrientes, cheques, tarjetas y control impositivo."), QStringLiteral("route"), 9},
        {QStringLiteral("estadisticas"), QStringLiteral("Estadísticas"),
         QStringLiteral("Rentabilidad, rankings y exportación de informes."), QStringLiteral("bar_chart"), 10},
        {QStringLiteral("ajustes"), QStringLiteral("Ajustes"),
         QStringLiteral("Negocio, usuarios, roles, impresión y sincronización."), QStringLiteral("settings"), 11},
        {QStringLiteral("arca"), QStringLiteral("Facturación ARCA"),
         QStringLiteral("Activar facturación electrónica, certificados y ambiente."), QStringLiteral("receipt_long"),
         11},
        {QStringLiteral("ayuda"), QStringLiteral("Mesa de Ayuda"),
         QStringLiteral("Asistente virtual, manuales y guías interactivas."), QStringLiteral("support_agent"), 12},
        {QStringLiteral("mitienda"), QStringLiteral("De Zavuvi (web)"),
         QStringLiteral("Crear tu tienda, elegir subdominio, sincronizar y abrir el editor."),
         QStringLiteral("language"), 13},
        {QStringLiteral("meli"), QStringLiteral("Mercado Libre"),
         QStringLiteral("Vincular tu cuenta, publicar productos y gestionar ventas."),
         QStringLiteral("shopping_bag_outlined"), 14},
    };
    return entries;
}

// Produces the label and value pairs that refreshDiagnostic draws. There are six rows, or seven
// once a last synchronisation time exists, whatever state the profile is in. The function depends
// only on its two arguments and touches no widget.
std::vector<std::pair<QString, QString>> diagnosticRows(const ProfileRead& read, const app::SyncStatus& sync) {
    std::vector<std::pair<QString, QString>> rows;
    rows.emplace_back(QStringLiteral("Versión de la app"), kAppVersionText);
    rows.emplace_back(QStringLiteral("Sincronización"), app::syncStatusText(sync));
    // A missing time drops the row altogether instead of showing a placeholder. The time is
    // converted to local time before it is formatted.
    if (sync.lastSync)
        rows.emplace_back(QStringLiteral("Última sincronización"),
                          sync.lastSync->toLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QStringList labels = {QStringLiteral("Facturación ARCA"), QStringLiteral("Punto de venta ARCA"),
                                QStringLiteral("Tienda web (Builder)"), QStringLiteral("WooCommerce")};
    // Without a loaded profile the four profile rows still appear, all with the same placeholder,
    // so the card keeps its shape while loading or after a failure. Returning here also keeps the
    // code below from reading a profile that was not filled in.
    if (read.state != ProfileRead::State::loaded) {
        const QString value = read.state == ProfileRead::State::loading ? kLoadingValue : kUnavailableValue;
        for (const QString& label : labels) rows.emplace_back(label, value);
        return rows;
    }
    const data::BusinessProfile& p = read.profile;
    rows.emplace_back(labels[0], !p.enableArcaBilling  ? QStringLiteral("Desactivada")
                                 : p.isProduction      ? QStringLiteral("Activada · Producción")
                                                       : QStringLiteral("Activada · Homologación"));
    // With billing off, the stored number is ignored and the row says it is not in use. With
    // billing on and no number stored, 1 is assumed, which shows as "PV 1".
    rows.emplace_back(labels[1], !p.enableArcaBilling
                                     ? QStringLiteral("Sin uso")
                                     : QStringLiteral("PV ") + QString::number(p.pointOfSale.value_or(1)));
    // An absent address and one made only of spaces are treated alike. Trimming serves only this
    // test; a usable address is shown exactly as stored.
    const QString builder = p.builderUrl.value_or(QString());
    rows.emplace_back(labels[2], builder.trimmed().isEmpty() ? kUnconfigured : QStringLiteral("API: ") + builder);
    const QString woo = p.wooStoreUrl.value_or(QString());
    // There are three outcomes: no address counts as not configured even if the sync flag is on,
    // an address with the flag on is active, and an address with the flag off is configured but
    // switched off.
    rows.emplace_back(labels[3], woo.trimmed().isEmpty() ? kUnconfigured
                                 : p.wooEnableSync       ? QStringLiteral("Sincronización activa")
                                                         : QStringLiteral("Configurado (sync apagado)"));
    return rows;
}

// Builds the short text that buildDiagnostic puts on the clipboard, one item per line. Unlike the
// rows on the card, it includes the last synchronisation error when there is one, which makes five
// lines instead of four.
QString diagnosticText(const ProfileRead& read, const app::SyncStatus& sync) {
    QStringList lines = {QStringLiteral("Mini-diagnóstico Brenca Korvat"), QStringLiteral("Versión: ") + kAppVersionText,
                         QStringLiteral("Sincronización: ") + app::syncStatusText(sync)};
    if (sync.lastError) lines << QStringLiteral("Último error sync: ") + *sync.lastError;
    const bool arca = read.state == ProfileRead::State::loaded && read.profile.enableArcaBilling;
    lines << QStringLiteral("ARCA: ") + (arca ? QStringLiteral("activada") : QStringLiteral("desactivada"));
    return lines.join(QLatin1Char('\n'));
}

// Adds the module to the shared registry: its index, key, title, icon, the permission tied to
// viewing it and a factory for the screen. Nothing is built here; the screen is created when the
// factory is called.
void installHelpDesk() {
    app::ui::ModuleEntry entry;
    entry.index = kHelpDeskModuleIndex;
    entry.key = QStringLiteral("helpdesk");
    entry.title = QStringLiteral("Mesa de Ayuda");
    entry.iconName = QStringLiteral("support_agent");
    entry.viewPermission = QStringLiteral("helpdesk.view");
    // The lambda captures nothing, so it can be kept and called long after this function returns.
    // The new screen is given the parent passed in, which then owns it under Qt's rules.
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new HelpDeskScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

// ------------------------------------------------------------------ screen

HelpDeskScreen::HelpDeskScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("helpDeskScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto bar = app::ui::makeModuleTitleBar(kTitle, QStringLiteral("support_agent"), QStringLiteral("helpDesk"), this);
    root->addWidget(bar.bar);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("helpDeskTabs"));
    tabs_->setDocumentMode(true);
    // The order matters: setDocumentMode(true) on a QTabWidget also turns expanding off for its
    // tab bar, so this call has to follow it for the tabs to share the full width.
    tabs_->tabBar()->setExpanding(true);
    const QColor tabIcon = app::ui::appliedTheme().titleBar.iconColor;
    // The build methods return pages without a parent, and addTab takes ownership of them. They
    // also fill the member pointers used further down, so the three calls must stay ahead of the
    // greeting and the first diagnostic refresh.
    tabs_->addTab(buildChatTab(), app::ui::materialIcon(materialName(QStringLiteral("smart_toy_outlined")), tabIcon, 20),
                  QStringLiteral("Asistente Virtual Bot"));
    // The doubled ampersand in the tab label is Qt's way of writing a literal one; a single "&"
    // would be taken as a keyboard shortcut marker and vanish from the text.
    tabs_->addTab(buildManualTab(),
                  app::ui::materialIcon(materialName(QStringLiteral("menu_book_outlined")), tabIcon, 20),
                  QStringLiteral("Manual && Tutoriales Paso a Paso"));
    tabs_->addTab(buildGuidesTab(), app::ui::materialIcon(materialName(QStringLiteral("route_outlined")), tabIcon, 20),
                  QStringLiteral("Guías en Pantalla"));
    root->addWidget(tabs_, 1);

    registerGuideTargets();
    // The greeting takes the same path as any other reply, so its suggestions become clickable
    // chips. No scroll is needed for the first message.
    appendMessage({greetingText(), false, greetingSuggestions()});

    // The stored guide mode, read after the first frame.
    QPointer<HelpDeskScreen> self(this);
    // Until this runs, the switch shows the value guideMode_ had while the tab was built. The
    // field is set before the switch because the switch's change handler falls back to it when a
    // save fails.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->guideMode_ = app::ui::GuideService::instance().isGuideModeEnabled();
        self->guideSwitch_->setOn(self->guideMode_);
    });
    // The signal only reports later changes, so the direct call below draws the first set of rows.
    connect(&scope_.get<app::BusinessProfileProviders>().profile, &state::Provider::changed, this,
            &HelpDeskScreen::refreshDiagnostic);
    refreshDiagnostic();
}

// Offers three widgets to the guided tour of this screen, each with its explanation. The tour
// receives functions and not widget pointers, so it finds out at the moment of asking whether a
// widget still exists and can be pointed at.
void HelpDeskScreen::registerGuideTargets() {
    QPointer<HelpDeskScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    // Targets registered under this id by an earlier instance of the screen are cleared first, so
    // the ones added below are those of the current instance.
    guides.clearScreen(kHelpDeskGuideId);
    // Turns a member pointer into a lookup that gives null when the screen is gone, the member is
    // unset or the widget is not visible, as on a tab that is not in front. The parameter type
    // accepts only members declared as QWidget*, so a guide target needs that type even when it
    // holds a frame or a card.
    auto visible = [self](QWidget* HelpDeskScreen::*member) {
        return [self, member]() -> QWidget* {
            QWidget* w = self ? self.data()->*member : nullptr;
            return w && w->isVisible() ? w : nullptr;
        };
    };
    guides.registerTarget(kHelpDeskGuideId,
                          {kGuideHelpBanner, {},
                           QStringLiteral("Escribí tu duda acá o tocá una sugerencia. El asistente responde con pasos "
                                          "claros, con o sin conexión a internet."),
                           visible(&HelpDeskScreen::banner_)});
    guides.registerTarget(kHelpDeskGuideId,
                          {kGuideHelpGuidesHeader, {},
                           QStringLiteral("Acá podés activar o desactivar el Modo Guía y repetir el recorrido "
                                          "interactivo de cualquier módulo cuando quieras."),
                           visible(&HelpDeskScreen::guidesHeader_)});
    guides.registerTarget(kHelpDeskGuideId,
                          {kGuideHelpDiagnostic, {},
                           QStringLiteral("Un resumen del estado del sistema que sirve para compartir con soporte "
                                          "técnico cuando necesites ayuda."),
                           visible(&HelpDeskScreen::diagnosticCard_)});
}

// ------------------------------------------------------------------ chat

QWidget* HelpDeskScreen::buildChatTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("helpDeskChatTab"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    const QColor purple(0x7B, 0x1F, 0xA2);
    auto* banner = new QFrame(page);
    banner->setObjectName(QStringLiteral("helpDeskBanner"));
    banner->setStyleSheet(QStringLiteral("QFrame#helpDeskBanner{background:%1;border-radius:12px;}")
                              .arg(rgba(tint(purple, 24))));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(12, 10, 12, 10);
    bannerRow->setSpacing(12);
    auto* sparkle = new QLabel(banner);
    sparkle->setFixedSize(36, 36);
    sparkle->setAlignment(Qt::AlignCenter);
    sparkle->setPixmap(app::ui::materialPixmap(QStringLiteral("auto_awesome"), Qt::white, 20));
    sparkle->setStyleSheet(QStringLiteral("background:%1;border-radius:18px;").arg(purple.name()));
    bannerRow->addWidget(sparkle);
    bannerRow->addWidget(wrapped(QStringLiteral("Asistente Inteligente del Sistema: Escribe cualquier duda o toca una "
                                                "sugerencia rápida."),
                                 banner, QStringLiteral("font-weight:500;background:transparent;")),
                         1);
    banner_ = banner;
    column->addWidget(banner);

    // scrollColumn writes the layout into chatColumn_, which appendMessage later fills. The
    // tighter margins set below replace the 20 pixel ones it starts with.
    chatScroll_ = scrollColumn(page, chatColumn_);
    chatScroll_->setObjectName(QStringLiteral("helpDeskMessages"));
    chatColumn_->setContentsMargins(4, 4, 4, 4);
    // This stretch must stay the last item: it pushes a short conversation to the top, and
    // appendMessage relies on it when it works out where to insert a row.
    chatColumn_->addStretch(1);
    column->addWidget(chatScroll_, 1);

    busyRow_ = new QWidget(page);
    busyRow_->setObjectName(QStringLiteral("helpDeskBusy"));
    auto* busyLayout = new QHBoxLayout(busyRow_);
    busyLayout->setContentsMargins(4, 0, 4, 0);
    auto* dots = new QLabel(busyRow_);
    dots->setPixmap(app::ui::materialPixmap(QStringLiteral("hourglass_empty"), purple, 16));
    busyLayout->addWidget(dots);
    busyLayout->addWidget(wrapped(QStringLiteral("El Asistente está escribiendo la respuesta..."), busyRow_,
                                  QStringLiteral("font-style:italic;color:palette(mid);")),
                          1);
    busyRow_->hide();
    column->addWidget(busyRow_);

    auto* chipsScroll = new QScrollArea(page);
    chipsScroll->setObjectName(QStringLiteral("helpDeskQuickQuestions"));
    chipsScroll->setFrameShape(QFrame::NoFrame);
    // The 48 pixels leave 14 beyond the 34 pixel chips, which gives the horizontal scroll bar a
    // place when the questions are wider than the window. The vertical bar is off, so the strip
    // scrolls sideways only.
    chipsScroll->setFixedHeight(38 + 10);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setWidgetResizable(true);
    auto* chipsBox = new QWidget(chipsScroll);
    auto* chipsRow = new QHBoxLayout(chipsBox);
    chipsRow->setContentsMargins(0, 0, 0, 0);
    chipsRow->setSpacing(8);
    for (const QString& question : helpQuickQuestions()) {
        auto* c = chip(question, QStringLiteral("helpDeskQuickQuestion"), chipsBox);
        c->setFixedHeight(34);
        // The question is captured by value because the loop variable is gone by the time the chip
        // is clicked.
        connect(c, &QPushButton::clicked, this, [this, question] { answerHelpQuestion(question); });
        chipsRow->addWidget(c);
    }
    chipsRow->addStretch(1);
    chipsScroll->setWidget(chipsBox);
    column->addWidget(chipsScroll);

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    input_ = new QLineEdit(page);
    input_->setObjectName(QStringLiteral("helpDeskInput"));
    input_->setPlaceholderText(QStringLiteral("Pregúntale al bot: Ej: ¿Cómo cobrar con cheques o hacer arqueo?"));
    input_->setMinimumHeight(44);
    app::ui::addLeadingIcon(input_, QStringLiteral("chat_bubble_outline"));
    // Enter and the send button do the same thing. Neither checks the text, since
    // answerHelpQuestion trims it and ignores a blank one.
    connect(input_, &QLineEdit::returnPressed, this, [this] { answerHelpQuestion(input_->text()); });
    auto* send = new QToolButton(page);
    send->setObjectName(QStringLiteral("helpDeskSend"));
    send->setToolTip(QStringLiteral("Enviar"));
    send->setFixedSize(44, 44);
    send->setIconSize(QSize(22, 22));
    send->setCursor(Qt::PointingHandCursor);
    send->setIcon(app::ui::materialIcon(QStringLiteral("send"), Qt::white, 22));
    send->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:22px;border:none;}")
                            .arg(app::ui::appliedTheme().scheme.primary.name()));
    connect(send, &QToolButton::clicked, this, [this] { answerHelpQuestion(input_->text()); });
    inputRow->addWidget(input_, 1);
    inputRow->addWidget(send);
    column->addLayout(inputRow);
    return page;
}

// Adds one chat row, either the user's or the assistant's, and records it in messages_. It does
// not scroll; callers follow it with scrollChatToEnd when the new row should come into view.
void HelpDeskScreen::appendMessage(HelpChatMessage message) {
    const bool user = message.fromUser;
    const auto& colors = app::ui::appliedTheme().scheme;
    auto* row = new QWidget(chatScroll_->widget());
    row->setObjectName(user ? QStringLiteral("helpDeskUserMessage") : QStringLiteral("helpDeskBotMessage"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 4, 0, 4);
    rowLayout->setSpacing(8);
    auto* avatar = iconCircle(user ? QStringLiteral("person") : QStringLiteral("smart_toy"),
                              user ? colors.primary : QColor(0x7B, 0x1F, 0xA2), 32, row);
    auto* bubble = new QFrame(row);
    bubble->setObjectName(QStringLiteral("helpDeskBubble"));
    bubble->setMaximumWidth(620);
    // The corner nearest the avatar gets a 4 pixel radius instead of 16, so the bubble seems to
    // point at its speaker: bottom right for the user, bottom left for the assistant.
    const QString corners = user ? QStringLiteral("border-radius:16px;border-bottom-right-radius:4px;")
                                 : QStringLiteral("border-radius:16px;border-bottom-left-radius:4px;");
    bubble->setStyleSheet(QStringLiteral("QFrame#helpDeskBubble{background:%1;%2}")
                              .arg(user ? rgba(tint(colors.primary, 40)) : QStringLiteral("palette(alternate-base)"),
                                   corners));
    auto* bubbleColumn = new QVBoxLayout(bubble);
    bubbleColumn->setContentsMargins(14, 10, 14, 10);
    bubbleColumn->setSpacing(8);
    auto* text = app::ui::plainLabel(message.text, bubble);
    text->setObjectName(QStringLiteral("helpDeskMessageText"));
    // Questions and replies are shown as plain text, so markup typed by the user or returned by
    // the assistant stays visible as characters.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = text->font();
    f.setPointSizeF(10.1);  // 13.5 px at 96 dpi
    text->setFont(f);
    bubbleColumn->addWidget(text);
    // Chips belong to the assistant's messages only. With no suggestions the divider is left out
    // too, so a plain answer does not end in an empty section.
    if (!user && !message.suggestions.isEmpty()) {
        bubbleColumn->addWidget(divider(bubble));
        auto* chipsBox = new QWidget(bubble);
        auto* flow = new FlowLayout(chipsBox, 6);
        for (const QString& suggestion : message.suggestions) {
            auto* c = chip(suggestion, QStringLiteral("helpDeskSuggestion"), chipsBox);
            connect(c, &QPushButton::clicked, this, [this, suggestion] { answerHelpQuestion(suggestion); });
            flow->addWidget(c);
        }
        bubbleColumn->addWidget(chipsBox);
    }
    // The same three parts are added in opposite order. The stretch takes up the free width, which
    // pushes the user's bubble to the right edge and the assistant's to the left.
    if (user) {
        rowLayout->addStretch(1);
        rowLayout->addWidget(bubble, 0);
        rowLayout->addWidget(avatar, 0, Qt::AlignBottom);
    } else {
        rowLayout->addWidget(avatar, 0, Qt::AlignBottom);
        rowLayout->addWidget(bubble, 0);
        rowLayout->addStretch(1);
    }
    // Inserts just before the closing stretch. For the first message the layout holds one item, so
    // the index is 0; for the second it holds two and the index is 1, which keeps the messages in
    // order.
    chatColumn_->insertWidget(chatColumn_->count() - 1, row);
    // The move comes last because the text and suggestions are still being read above.
    messages_.push_back(std::move(message));
}

void HelpDeskScreen::setBusy(bool busy) {
    busy_ = busy;
    busyRow_->setVisible(busy);
}

// Slides the chat down to the newest message. It may be called right after appendMessage, because
// the work waits for the next turn of the event loop; if the chat is gone or not visible by then,
// nothing happens.
void HelpDeskScreen::scrollChatToEnd() {
    QPointer<QScrollArea> scroll(chatScroll_);
    QTimer::singleShot(0, this, [scroll] {
        if (!scroll || !scroll->isVisible()) return;
        // The new message must be laid out before the end is known.
        if (QLayout* layout = scroll->widget()->layout()) layout->activate();
        // Activating the outer layout is not enough for nested bubbles, whose own layout requests
        // may still be queued. Delivering them now brings the scroll bar's maximum up to date
        // before it is read as the target below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = scroll->verticalScrollBar();
        // No start value is set, so the movement begins wherever the bar is. The animation deletes
        // itself when it stops, and being a child of the bar it also goes away if the bar is
        // destroyed first.
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// The single entry point for questions from the input field, the quick questions and the
// suggestion chips. The question and the busy line are put in place before the answer starts, so
// the reply is added after the question even when it is ready at once.
void HelpDeskScreen::answerHelpQuestion(const QString& text) {
    // Trimming makes a separate copy before the input field is cleared. A question of only spaces
    // stops here, leaving the field and the chat as they were.
    const QString question = text.trimmed();
    if (question.isEmpty()) return;
    input_->clear();
    appendMessage({question, true, {}});
    setBusy(true);
    scrollChatToEnd();
    // The returned task is not kept: a QCoro task starts running at once and carries on without
    // its handle. An answer from stored knowledge is therefore finished before this call returns,
    // and the busy line is hidden again before it can be painted.
    answer(QPointer<HelpDeskScreen>(this), question);
}

// Both parameters are taken by value so that they live in the coroutine's own frame; references to
// the caller's locals would dangle after the first suspension. The screen is reached only through
// self, which becomes null if the screen is destroyed during a wait.
QCoro::Task<void> HelpDeskScreen::answer(QPointer<HelpDeskScreen> self, QString question) {
    std::optional<QString> key;
    {
        // The block ends the life of this reference before any co_await, since the provider may
        // replace its value during a wait. Only the trimmed copy of the key is carried on.
        const auto& profile = self->scope_.get<app::BusinessProfileProviders>().profile.value();
        if (profile.hasData() && profile.data->geminiApiKey) key = profile.data->geminiApiKey->trimmed();
    }
    QString reply;
    QStringList suggestions;
    // Stored knowledge comes first, so a question it covers needs neither a key nor a connection.
    // No suggestions are set on this path, so the reply appears without chips.
    if (auto known = findKnowledgeAnswer(question)) {
        reply = *known;
    } else if (key && !key->isEmpty()) {
        try {
            auto request = askHelpAssistant(question, *key);
            // A failed request surfaces here as an exception and is answered with the fallback
            // text and its suggestions, so the user gets a reply and not an error. C++ forbids
            // co_await inside a catch block, so any waiting would have to move out of the handler.
            reply = co_await request;
        } catch (const std::exception&) {
            reply = fallbackAnswer(question);
            suggestions = fallbackSuggestions();
        }
    } else {
        // A coarse timer may fire a little early; the wait is never shorter than told.
        QTimer wait;
        // The timer is local to the coroutine frame, so it survives the suspension and is
        // destroyed at the end of this branch. It has no tie to the screen, which may close while
        // it is running.
        wait.setSingleShot(true);
        wait.setTimerType(Qt::PreciseTimer);
        wait.start(kNoKeyAnswerDelayMs);
        co_await signalOrGone(&wait, &QTimer::timeout);
        reply = fallbackAnswer(question);
        suggestions = fallbackSuggestions();
    }
    // Either wait above may outlive the screen, so this test must come before any further use of
    // self. A screen that has been closed simply drops the reply.
    if (!self) co_return;
    self->setBusy(false);
    self->appendMessage({reply, false, suggestions});
    self->scrollChatToEnd();
}

// ------------------------------------------------------------------ manual

QWidget* HelpDeskScreen::buildManualTab() {
    QVBoxLayout* column = nullptr;
    // Created without a parent because the tab widget adopts the result when the constructor adds
    // it.
    auto* scroll = scrollColumn(nullptr, column);
    scroll->setObjectName(QStringLiteral("helpDeskManualTab"));
    QWidget* inner = scroll->widget();
    column->addWidget(sectionHeading(QStringLiteral("Manual de Operaciones y Guías Rápidas"), inner));
    column->addWidget(mutedText(
        QStringLiteral("Consulta el paso a paso de cada módulo para capacitar a cajeros y operadores del sistema."),
        inner));
    // The counter is raised before use, so the cards are named helpDeskManual1, helpDeskManual2
    // and so on.
    int n = 0;
    for (const auto& section : manualSections()) {
        // This local name hides the card() helper, but only inside the loop; the support box after
        // the loop calls the helper again.
        auto* card = new ExpandCard(section.icon, section.color, section.title, section.subtitle,
                                    QStringLiteral("helpDeskManual%1").arg(++n), inner);
        auto* body = app::ui::plainLabel(section.body, card->body());
        body->setObjectName(QStringLiteral("helpDeskManualBody"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->bodyLayout()->addWidget(body);
        column->addWidget(card);
    }

    auto* support = card(inner);
    support->setObjectName(QStringLiteral("helpDeskSupport"));
    auto* supportRow = new QHBoxLayout(support);
    supportRow->setContentsMargins(16, 14, 16, 14);
    supportRow->setSpacing(12);
    auto* headset = new QLabel(support);
    headset->setPixmap(app::ui::materialPixmap(QStringLiteral("headset_mic"),
                                               app::ui::appliedTheme().scheme.primary, 32));
    headset->setStyleSheet(QStringLiteral("border:none;"));
    supportRow->addWidget(headset, 0, Qt::AlignTop);
    auto* supportText = new QVBoxLayout;
    supportText->addWidget(wrapped(QStringLiteral("¿Necesitas asistencia técnica personalizada?"), support,
                                   QStringLiteral("font-weight:bold;font-size:15px;border:none;")));
    supportText->addWidget(wrapped(QStringLiteral("Comunícate con el equipo de soporte de Korvat para dudas avanzadas o "
                                                  "configuraciones."),
                                   support, QStringLiteral("border:none;")));
    // The support address comes from an installation setting. If it is missing or blank the box
    // keeps its text and only the button is left out.
    const QString address = prefs::installationSetting(kSupportUrlSetting).value_or(QString()).trimmed();
    if (!address.isEmpty()) {
        auto* open = iconButton(address, QStringLiteral("launch"), QStringLiteral("helpDeskSupportLink"), support,
                                QStringLiteral("outlined"));
        // The address is captured by value because the local is gone when the button is clicked.
        // fromUserInput completes an address typed without a scheme, so a bare host name still
        // works.
        connect(open, &QPushButton::clicked, this, [address] {
            system::openExternalUrl(QUrl::fromUserInput(address));
        });
        supportText->addWidget(open, 0, Qt::AlignLeft);
    }
    supportRow->addLayout(supportText, 1);
    column->addWidget(support);
    column->addWidget(footer(inner));
    column->addStretch(1);
    return scroll;
}

// ------------------------------------------------------------------ guides

QWidget* HelpDeskScreen::buildGuidesTab() {
    QVBoxLayout* column = nullptr;
    auto* scroll = scrollColumn(nullptr, column);
    scroll->setObjectName(QStringLiteral("helpDeskGuidesTab"));
    QWidget* inner = scroll->widget();

    auto* header = new QWidget(inner);
    header->setObjectName(QStringLiteral("helpDeskGuidesHeader"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->addWidget(sectionHeading(QStringLiteral("Guías Interactivas en Pantalla"), header));
    headerColumn->addWidget(mutedText(
        QStringLiteral("Las guías te muestran, paso a paso sobre la pantalla real, cómo usar cada módulo. Se inician "
                       "solas la primera vez que entrás, y podés repetirlas acá cuando quieras."),
        header));
    // Kept as a guide target; the heading and its explanation sit in one widget so that the tour
    // can point at both together.
    guidesHeader_ = header;
    column->addWidget(header);

    guideSwitch_ = new SwitchTile(QStringLiteral("Modo Guía automático"),
                                  QStringLiteral("Al entrar a un módulo que todavía no viste, inicia su tour "
                                                 "automáticamente."),
                                  QStringLiteral("helpDeskGuideMode"), QStringLiteral("route"), inner);
    guideSwitch_->setProperty(kRoleProperty, QStringLiteral("card"));
    // Set before the handler below is connected, so showing the initial value cannot trigger a
    // save.
    guideSwitch_->setOn(guideMode_);
    connect(guideSwitch_, &SwitchTile::changed, this, [this](bool on) {
        try {
            // Saving may throw. guideMode_ changes only after the save succeeds, so it holds the
            // last accepted value and the handler can put the switch back to it on failure, along
            // with a message.
            app::ui::GuideService::instance().setGuideModeEnabled(on);
        } catch (const std::exception& e) {
            guideSwitch_->setOn(guideMode_);
            app::ui::showSnackBar(this, app::ui::guideModeNotSavedText(e), app::ui::SnackKind::error);
            return;
        }
        guideMode_ = on;
    });
    column->addWidget(guideSwitch_);

    auto* repeat = card(inner);
    repeat->setObjectName(QStringLiteral("helpDeskRepeatCard"));
    auto* repeatRow = new QHBoxLayout(repeat);
    repeatRow->setContentsMargins(16, 12, 16, 12);
    repeatRow->setSpacing(12);
    auto* replay = new QLabel(repeat);
    replay->setPixmap(app::ui::materialPixmap(QStringLiteral("replay"), app::ui::appliedTheme().scheme.primary, 24));
    replay->setStyleSheet(QStringLiteral("border:none;"));
    repeatRow->addWidget(replay);
    auto* repeatTexts = new QVBoxLayout;
    repeatTexts->addWidget(wrapped(QStringLiteral("Repetir todas las guías"), repeat,
                                   QStringLiteral("font-weight:bold;border:none;")));
    repeatTexts->addWidget(wrapped(QStringLiteral("Borra el registro de \"ya vistas\" para que vuelvan a aparecer en "
                                                  "cada módulo."),
                                   repeat, QStringLiteral("color:palette(mid);font-size:12px;border:none;")));
    repeatRow->addLayout(repeatTexts, 1);
    auto* repeatButton = iconButton(QStringLiteral("Repetir"), QString(), QStringLiteral("helpDeskRepeat"), repeat,
                                    QStringLiteral("tonal"));
    connect(repeatButton, &QPushButton::clicked, this, [this] {
        try {
            // If the reset throws, the handler reports the reason and returns, so the message of
            // success below is shown only when the reset went through.
            app::ui::GuideService::instance().resetAllGuides();
        } catch (const std::exception& e) {
            app::ui::showSnackBar(this, QStringLiteral("No se pudo borrar el registro de guías vistas: ") + errorText(e),
                                  app::ui::SnackKind::error);
            return;
        }
        app::ui::showSnackBar(this, QStringLiteral("Listo: las guías volverán a mostrarse al entrar a cada módulo."),
                              app::ui::SnackKind::info, 4000);
    });
    repeatRow->addWidget(repeatButton);
    column->addWidget(repeat);

    column->addWidget(sectionHeading(QStringLiteral("Guías por módulo"), inner));
    column->addWidget(
        mutedText(QStringLiteral("Tocá \"Iniciar\" y el sistema te llevará al módulo para mostrarte el recorrido."), inner));
    const QColor accent = app::ui::appliedTheme().scheme.primary;
    for (const GuideEntry& entry : guideRegistry()) {
        auto* row = card(inner);
        row->setObjectName(QStringLiteral("helpDeskGuide_") + entry.key);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(14, 10, 14, 10);
        rowLayout->setSpacing(12);
        // The icon passes through materialName because an entry may carry the "_outlined" form, as
        // the one for "meli" does.
        rowLayout->addWidget(iconCircle(materialName(entry.icon), accent, 40, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(wrapped(entry.title, row, QStringLiteral("font-weight:bold;border:none;")));
        auto* description = new TwoLineLabel(row);
        description->setFullText(entry.description);
        description->setStyleSheet(QStringLiteral("color:palette(mid);font-size:12px;border:none;"));
        texts->addWidget(description);
        rowLayout->addLayout(texts, 1);
        auto* start = iconButton(QStringLiteral("Iniciar"), QStringLiteral("play_arrow"),
                                 QStringLiteral("helpDeskStart_") + entry.key, row, QStringLiteral("tonal"));
        // The handler keeps its own copy of the entry, so key and module index stay together until
        // the click.
        connect(start, &QPushButton::clicked, this, [this, entry] { startGuideEntry(entry); });
        rowLayout->addWidget(start);
        column->addWidget(row);
    }

    auto* diagnostic = new ExpandCard(QStringLiteral("monitor_heart"), QColor(0xC6, 0x28, 0x28),
                                      QStringLiteral("Mini-diagnóstico del sistema"),
                                      QStringLiteral("Estado resumido para reportar a soporte técnico."),
                                      QStringLiteral("helpDeskDiagnostic"), inner);
    // The same card is kept as a plain widget pointer, which is the member type
    // registerGuideTargets can work with.
    diagnosticCard_ = diagnostic;
    diagnosticBody_ = diagnostic->body();
    // The rows get a box of their own inside the card body. refreshDiagnostic empties this layout
    // completely, and the separate box keeps the copy button out of its reach.
    auto* rowsBox = new QWidget(diagnosticBody_);
    diagnosticRowsLayout_ = new QVBoxLayout(rowsBox);
    diagnosticRowsLayout_->setContentsMargins(0, 0, 0, 0);
    diagnosticRowsLayout_->setSpacing(4);
    diagnostic->bodyLayout()->addWidget(rowsBox);
    auto* copy = iconButton(QStringLiteral("Copiar diagnóstico"), QStringLiteral("content_copy"),
                            QStringLiteral("helpDeskCopyDiagnostic"), diagnosticBody_, QStringLiteral("outlined"));
    connect(copy, &QPushButton::clicked, this, &HelpDeskScreen::buildDiagnostic);
    diagnostic->bodyLayout()->addWidget(copy, 0, Qt::AlignLeft);
    column->addWidget(diagnostic);
    column->addWidget(footer(inner));
    column->addStretch(1);
    return scroll;
}

// Condenses the provider's value into one of the states diagnosticRows understands. The profile is
// copied, so the result can be used without depending on what the provider does next.
ProfileRead HelpDeskScreen::readProfile() {
    ProfileRead read;
    const auto& value = scope_.get<app::BusinessProfileProviders>().profile.value();
    // Data is tested before the error, so a value that has both counts as loaded. With neither,
    // the state stays as ProfileRead initialises it.
    if (value.hasData()) {
        read.state = ProfileRead::State::loaded;
        read.profile = *value.data;
    } else if (value.hasError()) {
        read.state = ProfileRead::State::failed;
    }
    return read;
}

// Redraws the rows from the current profile and synchronisation status. It runs once from the
// constructor and again whenever the profile provider reports a change.
void HelpDeskScreen::refreshDiagnostic() {
    // A provider read for the first time may settle at once and call back here.
    if (refreshingDiagnostic_ || !diagnosticRowsLayout_) return;
    refreshingDiagnostic_ = true;
    const ProfileRead read = readProfile();
    refreshingDiagnostic_ = false;
    // takeAt hands over the layout item but not the widget, which still belongs to the box, so
    // each needs its own disposal. The widgets go through deleteLater because this method can run
    // inside a signal, while the bare items can be deleted straight away.
    while (QLayoutItem* item = diagnosticRowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // The returned list lives for the whole loop and holds its own strings, so the temporary
    // status passed in need not outlast the call.
    for (const auto& [label, value] : diagnosticRows(read, app::SyncStatusSource::instance().current())) {
        auto* row = new QWidget(diagnosticRowsLayout_->parentWidget());
        row->setObjectName(QStringLiteral("helpDeskDiagnosticRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* l = wrapped(label, row, QStringLiteral("color:palette(mid);border:none;"));
        // The fixed width makes the values start at the same position in each row; a longer label
        // wraps instead of pushing its value aside.
        l->setFixedWidth(150);
        auto* v = wrapped(value, row, QStringLiteral("font-weight:500;border:none;"));
        v->setObjectName(QStringLiteral("helpDeskDiagnosticValue"));
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(l);
        layout->addWidget(v, 1);
        diagnosticRowsLayout_->addWidget(row);
    }
}

// Starts the tour chosen in the guides tab. For another module it leaves the entry's key as
// pending and then switches to that module; the tour does not run on this screen.
void HelpDeskScreen::startGuideEntry(const GuideEntry& entry) {
    auto& guides = app::ui::GuideService::instance();
    // This screen is already open, so its own tour starts right here, with no pending key stored
    // and no module switch.
    if (entry.key == kHelpDeskGuideId) {
        guides.showScreenGuide(this, kHelpDeskGuideId, {kGuideHelpBanner, kGuideHelpGuidesHeader});
        return;
    }
    // A key stored for a module that cannot open would hold back every
    // automatic tour until that module is visited.
    if (!app::ui::canOpenModule(this, entry.moduleIndex)) {
        app::ui::showSnackBar(this, app::ui::kNoGuideStepsText, app::ui::SnackKind::info, app::ui::kNoGuideStepsMs);
        return;
    }
    try {
        // The key must be stored before the module is selected, so that it is already there when
        // the module opens. If storing fails, the user gets the reason and stays on this screen,
        // since switching without the key would not lead to the chosen tour.
        guides.setPendingGuideModule(entry.key);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, QStringLiteral("No se pudo guardar la guía a iniciar: ") + errorText(e),
                              app::ui::SnackKind::error);
        return;
    }
    app::ui::selectModule(this, entry.moduleIndex);
}

// Runs when the copy button is clicked. It reads the profile and the synchronisation status afresh
// instead of collecting the text from the rows, so the clipboard reflects the moment of the click.
void HelpDeskScreen::buildDiagnostic() {
    const QString text = diagnosticText(readProfile(), app::SyncStatusSource::instance().current());
    QApplication::clipboard()->setText(text);
    app::ui::showSnackBar(this, QStringLiteral("Diagnóstico copiado al portapapeles."), app::ui::SnackKind::info, 4000);
}

}  // namespace bk::settings::ui
