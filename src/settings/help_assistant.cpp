/*
 * Answers questions about using the program in two independent ways. The local way reduces a
 * question to plain lower-case words, scores it against a fixed table of topics by the keywords it
 * contains, and gives the ready Markdown answer of the best one. The other sends the question with
 * a fixed instruction to Gemini and turns to a general list of modules when no usable text comes
 * back. Neither way calls the other, so their order is the caller's choice. The tables are built
 * once on first use and are read-only afterwards.
 */
#include "settings/help_assistant.h"

#include <QRegularExpression>

#include "platform/ai/gemini_client.h"
#include "platform/core/text_folding.h"

namespace bk::settings {

namespace {

namespace answers {
// Two topics give this answer: one is found by a rejection code, the other by a word such as
// "rechazo" together with "arca" or a like word. The adjacent literals of an answer join into one
// string, so its line breaks are the newline escapes written in them; a step without one would run
// into the next, and the blank line before the tip keeps it apart from the numbered steps.
const QString a1 = QStringLiteral(
        "### 🚨 Error ARCA: \"No autorizado a emitir comprobantes\" (punto de venta)\n"
        "El rechazo 10005 significa que el punto de venta cargado no está habilitado para Web Services en ARCA.\n"
        "\n"
        "1. Entrá a **Ajustes ➔ Fiscal (ARCA)** y tocá **Verificar facturación** para ver qué falla.\n"
        "2. En la web de ARCA, en *Administración de puntos de venta y domicilios*, dá de alta un punto de venta del tipo *Web Services*.\n"
        "3. Cargá ese mismo número en el campo de punto de venta de **Fiscal (ARCA)** y tocá **Guardar Cambios**.\n"
        "4. Revisá el interruptor de **Producción**: el certificado y el punto de venta deben ser del mismo ambiente.\n"
        "\n"
        "💡 Mientras tanto, guardá la venta como comprobante interno y facturala después desde el historial de ventas.");
// Needs a word for the label and a word for printing it, so it starts at 2 where the tag answer
// below starts at 1. "imprimir etiquetas productos" gives 3 here (two groups and "producto") and 2
// there.
const QString a3 = QStringLiteral(
        "### 🏷️ ¿Cómo imprimir etiquetas de productos?\n"
        "1. Abrí **Inventario** y buscá el producto.\n"
        "2. En la fila del producto, tocá el botón de etiquetas.\n"
        "3. Elegí la cantidad de etiquetas y el tipo de código (Code 128 o QR).\n"
        "4. Se genera un PDF listo para imprimir en tu impresora o etiquetadora.\n"
        "\n"
        "💡 Cargá el código de barras del producto antes de imprimir, así el lector del POS lo encuentra al instante.");
// A printed label and a tag share one Spanish word, so what else is asked tells them apart:
// "agregar etiqueta producto" has no printing word, which rules the label answer out, and scores 3
// here against 2 for the new product answer.
const QString a4 = QStringLiteral(
        "### 🏷️ ¿Cómo agregar etiquetas (tags) a un producto?\n"
        "1. Abrí **Inventario** y tocá el producto para editarlo (o creá uno nuevo).\n"
        "2. En la ficha, agregá las etiquetas que quieras (por ejemplo *oferta*, *nuevo*, *destacado*).\n"
        "3. Tocá **Guardar**.\n"
        "4. En **Inventario**, pestaña **Etiquetas**, administrás la lista y filtrás los productos por etiqueta.\n"
        "\n"
        "💡 Las etiquetas sirven para agrupar productos sin cambiar su categoría.");
const QString a5 = QStringLiteral(
        "### 🪙 ¿Cómo cerrar la Caja Diaria?\n"
        "1. Abrí **Caja Diaria**: arriba ves el resumen del turno y el **Dinero Esperado en Gaveta**.\n"
        "2. En la tarjeta **CIERRE DE CAJA**, contá el efectivo real de la gaveta y escribilo.\n"
        "3. Agregá una nota si hubo algo para aclarar.\n"
        "4. Tocá **Cerrar Caja** y confirmá: el sistema calcula la diferencia (sobrante o faltante).\n"
        "\n"
        "💡 Registrá los retiros y gastos de la gaveta durante el día para que el arqueo cierre sin diferencias.");
// Opening and closing share the optional words "caja" and "turno", so the required group has to
// separate them. "abrir caja" scores 2 here (the group and "caja") and -1 for the closing answer.
const QString a6 = QStringLiteral(
        "### 🪙 ¿Cómo abrir la Caja Diaria?\n"
        "1. Abrí **Caja Diaria**.\n"
        "2. Escribí el fondo inicial: el efectivo con el que empezás el turno (el cambio de la gaveta).\n"
        "3. Tocá **ABRIR CAJA**.\n"
        "\n"
        "💡 Sin una caja abierta, las ventas en efectivo no se pueden registrar en el turno.");
const QString a7 = QStringLiteral(
        "### ⚡ ¿Cómo aplicar descuentos y promociones?\n"
        "1. Para un descuento puntual, en **Punto de Venta** editá el precio o la línea del ticket antes de **COBRAR**.\n"
        "2. Para descuentos automáticos, abrí **Promociones** y creá una nueva.\n"
        "3. Elegí el tipo: N lleva M (2x1, 3x2), porcentaje por volumen, precio fijo por cantidad, producto bonificado, descuento en la 2da unidad o combo.\n"
        "4. Activala: se aplica sola en el POS y el detalle aparece en el panel de promociones del ticket.\n"
        "\n"
        "💡 Con el interruptor de la lista activás o pausás una promoción al instante.");
const QString a8 = QStringLiteral(
        "### 🖨️ ¿Cómo configuro la impresión de tickets?\n"
        "1. Entrá a **Ajustes ➔ Impresión**.\n"
        "2. Elegí el **Ancho de Papel** (80 mm, 58 mm u hoja) según tu impresora.\n"
        "3. Abrí el **Editor Avanzado de Plantillas** para cambiar el logo, los textos y los datos del ticket.\n"
        "4. Tocá **Guardar Cambios**.\n"
        "\n"
        "💡 Probá con una venta de prueba antes de empezar el turno.");
const QString a9 = QStringLiteral(
        "### 🧾 ¿Cómo configurar Facturación Electrónica ARCA (AFIP)?\n"
        "1. Entrá a **Ajustes ➔ Fiscal (ARCA)** y activá la facturación electrónica.\n"
        "2. Completá CUIT, condición frente al IVA y punto de venta.\n"
        "3. Cargá el certificado (.crt) y la clave privada (.key), o usá el asistente de certificados.\n"
        "4. Probá en Homologación; cuando todo funcione, activá **Producción** y tocá **Guardar Cambios**.\n"
        "\n"
        "💡 Usá **Verificar facturación** para revisar la configuración antes de emitir.");
const QString a10 = QStringLiteral(
        "### 🚚 ¿Cómo cargar compras con el Escáner de Facturas?\n"
        "1. Abrí **Proveedores** y tocá **Cargar Compra**.\n"
        "2. Escaneá la factura o remito: una foto o un PDF.\n"
        "3. Con una API Key de Gemini la lectura usa IA; sin ella, el OCR local lee el comprobante sin internet.\n"
        "4. Revisá los ítems, cantidades y costos, y asentá la compra: suma stock y deuda al proveedor.\n"
        "\n"
        "💡 La API Key se carga en **Ajustes ➔ Inteligencia Artificial**.");
const QString a11 = QStringLiteral(
        "### 👥 ¿Cómo vender y cobrar en Cuenta Corriente (Fiado)?\n"
        "1. En **Punto de Venta**, asigná el cliente con **Buscar y seleccionar Cliente**.\n"
        "2. Tocá **COBRAR** y elegí cuenta corriente como medio de pago.\n"
        "3. Para cobrar la deuda, abrí **Clientes**, tocá el cliente y registrá el cobro desde su perfil.\n"
        "\n"
        "💡 En **Seguimientos** ves todas las cuentas corrientes y sus saldos.");
const QString a12 = QStringLiteral(
        "### 📑 ¿Cómo gestionar Cheques?\n"
        "1. Abrí **Seguimientos**, pestaña **Cheques**.\n"
        "2. Registrá el cheque con banco, número, importe, fecha de cobro y si es propio o de terceros.\n"
        "3. Cambiá su estado a medida que avanza: en cartera, depositado, entregado a proveedor.\n"
        "4. El impuesto bancario se calcula al acreditar.\n"
        "\n"
        "💡 Revisá la **Agenda de Pagos / Cobros** para no perder fechas de cobro.");
const QString a13 = QStringLiteral(
        "### 💳 ¿Cómo controlar pagos con Tarjeta y Comisiones?\n"
        "1. Abrí **Seguimientos**, pestaña **Tarjetas & Cupones**.\n"
        "2. Cada venta con tarjeta genera un cupón con su comisión y el neto a cobrar.\n"
        "3. Cuando el banco liquida, marcá el cupón como acreditado.\n"
        "\n"
        "💡 Las comisiones retenidas se suman para que veas cuánto te cuesta cada tarjeta.");
// The one topic that asks for a score of 2. "producto" turns up in questions on many subjects, so
// alone it gives 1 and is not enough; with a word such as "crear" or "nuevo" it passes.
const QString a14 = QStringLiteral(
        "### 📦 ¿Cómo crear un producto nuevo?\n"
        "1. Abrí **Inventario** y tocá el botón de nuevo producto (o el de alta rápida en **Punto de Venta**).\n"
        "2. Escribí el nombre y el precio de venta: son los únicos obligatorios.\n"
        "3. Agregá la foto principal, el código de barras y, si querés, una descripción escrita con IA.\n"
        "4. Tocá **Guardar**: el producto queda disponible al instante en el POS.\n"
        "\n"
        "💡 Cargá el costo para conocer tu margen.");
// "cargar" is a required word here and an optional one for a new product, so the second group
// decides: "cargar productos" names no file and goes to the new product answer with 2, while
// "cargar productos desde excel" scores 3 here.
const QString a15 = QStringLiteral(
        "### 📄 ¿Cómo importar / migrar productos desde un CSV (Excel)?\n"
        "1. Abrí **Inventario** y usá la importación de CSV; bajá la plantilla si empezás de cero.\n"
        "2. Elegí tu archivo y mapeá cada columna (nombre, precio, código, stock).\n"
        "3. Revisá los errores comunes: encabezados vacíos, celdas con texto en el precio, duplicados.\n"
        "4. Confirmá la importación: crea productos nuevos o actualiza los existentes.\n"
        "\n"
        "💡 Al reimportar, los productos se reconocen por su SKU, así no se duplican.");
const QString a16 = QStringLiteral(
        "### 🗑️ ¿Cómo eliminar varios registros a la vez (en masa)?\n"
        "1. En **Inventario**, **Clientes** o **Proveedores**, mantené presionado un registro para activar la selección.\n"
        "2. Marcá los demás registros que quieras eliminar.\n"
        "3. Tocá **Eliminar seleccionados** y confirmá.\n"
        "\n"
        "💡 La eliminación es lógica: los registros dejan de mostrarse pero el historial de ventas se conserva.");
// "importar productos desde csv" scores 3 here ("csv", then "producto" and "productos", both found
// in the one word) and also 3 for the CSV import answer. The import topic wins because it stands
// earlier in the table; with the two swapped, this answer would be given.
const QString a17 = QStringLiteral(
        "### 📦 ¿Cómo gestionar Inventario y Precios?\n"
        "1. En **Inventario** cargás productos nuevos y editás precio, costo y stock.\n"
        "2. Para actualizar precios en masa, importá un CSV con las columnas de precio.\n"
        "3. Cargá un stock mínimo: el producto aparece en **Alertas de Stock** cuando baja de ese valor.\n"
        "\n"
        "💡 Controlá el margen comparando el precio de venta con el costo.");
const QString a18 = QStringLiteral(
        "### 👥 ¿Cómo gestionar clientes?\n"
        "1. Abrí **Clientes** y tocá el botón de nuevo cliente.\n"
        "2. Completá nombre, DNI o CUIT y la condición frente al IVA.\n"
        "3. Tocá un cliente para ver su perfil, saldo, cuenta corriente e historial de compras.\n"
        "4. Desde el perfil registrás cobros de deudas.\n"
        "\n"
        "💡 Asigná la lista Mayorista a los clientes que compran por cantidad.");
const QString a19 = QStringLiteral(
        "### 🌐 ¿Cómo crear mi tienda web?\n"
        "1. Abrí **De Zavuvi (web)** y tocá crear tienda.\n"
        "2. Elegí el nombre, el subdominio y la plantilla.\n"
        "3. Subí el catálogo: productos, fotos y stock.\n"
        "4. Abrí el editor visual para cambiar colores, textos y publicar.\n"
        "\n"
        "💡 Los pedidos web entran como ventas del POS automáticamente.");
// "publicar" is an optional word here and for the web store, so alone it brings neither answer;
// the question has to name the store or Mercado Libre as well.
const QString a20 = QStringLiteral(
        "### 🛍️ ¿Cómo vender en Mercado Libre?\n"
        "1. Abrí **Mercado Libre** y vinculá tu cuenta de vendedor: se abre el navegador para autorizar.\n"
        "2. Publicá un producto de tu catálogo revisando precio y stock.\n"
        "3. Traé las órdenes para registrarlas como ventas del POS.\n"
        "\n"
        "💡 El precio y el stock del POS mandan: los cambios se propagan a tus anuncios.");
const QString a21 = QStringLiteral(
        "### 📊 ¿Cómo ver estadísticas y rentabilidad?\n"
        "1. Abrí **Estadísticas** y elegí el período: hoy, semana, mes, año o un rango.\n"
        "2. Revisá los indicadores: ventas, ganancia y ticket promedio.\n"
        "3. Mirá los rankings de productos y vendedores.\n"
        "4. Exportá el informe en CSV para abrirlo en Excel.\n"
        "\n"
        "💡 La rentabilidad neta descuenta costos y gastos operativos del período.");
}  // namespace answers

// Each list element becomes one line and an empty string a blank one: "a", "", "b" gives a, a
// blank line, then b. In the callers a comma therefore ends a line, while literals with no comma
// between them are one line. Read as UTF-8, because the texts hold accents and emoji.
QString joined(std::initializer_list<const char*> lines) {
    QStringList list;
    for (const char* line : lines) list << QString::fromUtf8(line);
    return list.join(QLatin1Char('\n'));
}

}  // namespace

// The order matters: findKnowledgeAnswer keeps the earlier of two equal scores. An entry holds the
// required groups, the optional keywords, the lowest score accepted and the answer. The table is
// built on the first call and never changed, so pointers to its entries stay valid. The answers
// are copied from the constants above, so a call from another file's static initialiser could come
// before those are set.
const std::vector<KnowledgeTopic>& knowledgeTopics() {
    // Keywords are found as parts of words, so a stem serves for its family: "escan" is met by
    // "escaner" and "escanear", "estadistic" by "estadisticas". Short ones reach further too: "ia"
    // is also found in "diaria". In an optional list a singular and its plural both count, so
    // "cantidades" adds 2 to the label topic.
    static const std::vector<KnowledgeTopic> topics = {
        {{QStringList{QStringLiteral("10005"), QStringLiteral("11002"), QStringLiteral("10004"), QStringLiteral("10016"), QStringLiteral("no autorizado a emitir")}},
         QStringList{QStringLiteral("arca"), QStringLiteral("afip"), QStringLiteral("rechazo"), QStringLiteral("punto de venta"), QStringLiteral("web services")}, 1, answers::a1},
        {{QStringList{QStringLiteral("rechazo"), QStringLiteral("rechazado"), QStringLiteral("rechaza")}, QStringList{QStringLiteral("arca"), QStringLiteral("afip"), QStringLiteral("facturacion electronica"), QStringLiteral("cae")}},
         QStringList{QStringLiteral("punto de venta"), QStringLiteral("factura"), QStringLiteral("comprobante")}, 1, answers::a1},
        {{QStringList{QStringLiteral("etiqueta"), QStringLiteral("etiquetas"), QStringLiteral("etiquetadora"), QStringLiteral("label"), QStringLiteral("codigo de barras"), QStringLiteral("codigo qr"), QStringLiteral("barcode")}, QStringList{QStringLiteral("imprimir"), QStringLiteral("generar"), QStringLiteral("pdf"), QStringLiteral("pegar"), QStringLiteral("papel"), QStringLiteral("precio")}},
         QStringList{QStringLiteral("cantidad"), QStringLiteral("cantidades"), QStringLiteral("producto"), QStringLiteral("gondola"), QStringLiteral("deposito")}, 1, answers::a3},
        {{QStringList{QStringLiteral("etiqueta"), QStringLiteral("etiquetas"), QStringLiteral("tag"), QStringLiteral("tags")}},
         QStringList{QStringLiteral("agregar"), QStringLiteral("asignar"), QStringLiteral("clasificar"), QStringLiteral("producto"), QStringLiteral("destacado"), QStringLiteral("oferta"), QStringLiteral("nuevo"), QStringLiteral("filtrar")}, 1, answers::a4},
        {{QStringList{QStringLiteral("cerrar caja"), QStringLiteral("cierre"), QStringLiteral("arqueo"), QStringLiteral("diferencia"), QStringLiteral("contar dinero"), QStringLiteral("dinero real")}},
         QStringList{QStringLiteral("gaveta"), QStringLiteral("turno"), QStringLiteral("caja"), QStringLiteral("faltante"), QStringLiteral("sobrante")}, 1, answers::a5},
        {{QStringList{QStringLiteral("abrir caja"), QStringLiteral("apertura"), QStringLiteral("fondo inicial"), QStringLiteral("abrir turno"), QStringLiteral("fondo")}},
         QStringList{QStringLiteral("caja"), QStringLiteral("turno"), QStringLiteral("efectivo"), QStringLiteral("cambio")}, 1, answers::a6},
        {{QStringList{QStringLiteral("descuento"), QStringLiteral("descuentos"), QStringLiteral("promocion"), QStringLiteral("promociones"), QStringLiteral("2x1"), QStringLiteral("3x2"), QStringLiteral("nxm"), QStringLiteral("combo"), QStringLiteral("bonificacion"), QStringLiteral("regalar")}},
         QStringList{QStringLiteral("cupon"), QStringLiteral("automatico"), QStringLiteral("pos"), QStringLiteral("volumen"), QStringLiteral("oferta")}, 1, answers::a7},
        {{QStringList{QStringLiteral("impresora"), QStringLiteral("papel termico"), QStringLiteral("formato de ticket"), QStringLiteral("imprimir ticket"), QStringLiteral("configurar impresion"), QStringLiteral("tamaño de ticket"), QStringLiteral("imprimir comprobante")}},
         QStringList{QStringLiteral("ticket"), QStringLiteral("hoja"), QStringLiteral("carta"), QStringLiteral("logo"), QStringLiteral("caja")}, 1, answers::a8},
        {{QStringList{QStringLiteral("arca"), QStringLiteral("afip"), QStringLiteral("cae"), QStringLiteral("facturacion electronica"), QStringLiteral("factura electronica"), QStringLiteral("fiscal")}},
         QStringList{QStringLiteral("configurar"), QStringLiteral("certificado"), QStringLiteral("punto de venta"), QStringLiteral("monotributo"), QStringLiteral("iva"), QStringLiteral("qr"), QStringLiteral("ambiente"), QStringLiteral("produccion"), QStringLiteral("comprobante")}, 1, answers::a9},
        {{QStringList{QStringLiteral("escan"), QStringLiteral("ocr"), QStringLiteral("remito"), QStringLiteral("factura"), QStringLiteral("comprobante"), QStringLiteral("compra"), QStringLiteral("compras"), QStringLiteral("comprar")}},
         QStringList{QStringLiteral("proveedor"), QStringLiteral("cargar"), QStringLiteral("stock"), QStringLiteral("costo"), QStringLiteral("items"), QStringLiteral("foto"), QStringLiteral("pdf"), QStringLiteral("ia"), QStringLiteral("gemini")}, 1, answers::a10},
        {{QStringList{QStringLiteral("fiado"), QStringLiteral("cuenta corriente"), QStringLiteral("cta cte"), QStringLiteral("deuda"), QStringLiteral("cobrar deuda"), QStringLiteral("saldo deudor")}},
         QStringList{QStringLiteral("cliente"), QStringLiteral("cobrar"), QStringLiteral("vender"), QStringLiteral("cuota")}, 1, answers::a11},
        {{QStringList{QStringLiteral("cheque"), QStringLiteral("chq"), QStringLiteral("clearing"), QStringLiteral("librador")}},
         QStringList{QStringLiteral("propio"), QStringLiteral("tercero"), QStringLiteral("depositado"), QStringLiteral("retencion"), QStringLiteral("ley")}, 1, answers::a12},
        {{QStringList{QStringLiteral("tarjeta"), QStringLiteral("posnet"), QStringLiteral("cupon"), QStringLiteral("debito"), QStringLiteral("credito"), QStringLiteral("comision")}},
         QStringList{QStringLiteral("liquidacion"), QStringLiteral("acreditado"), QStringLiteral("visa"), QStringLiteral("mastercard"), QStringLiteral("cabal")}, 1, answers::a13},
        {{QStringList{QStringLiteral("producto"), QStringLiteral("productos"), QStringLiteral("mercaderia"), QStringLiteral("articulo")}},
         QStringList{QStringLiteral("crear"), QStringLiteral("creo"), QStringLiteral("nuevo"), QStringLiteral("alta"), QStringLiteral("agregar"), QStringLiteral("cargar"), QStringLiteral("añadir"), QStringLiteral("ficha"), QStringLiteral("guardar"), QStringLiteral("nombre")}, 2, answers::a14},
        {{QStringList{QStringLiteral("importar"), QStringLiteral("importacion"), QStringLiteral("subir"), QStringLiteral("subida"), QStringLiteral("cargar"), QStringLiteral("migrar"), QStringLiteral("migracion"), QStringLiteral("pasar"), QStringLiteral("paso")}, QStringList{QStringLiteral("csv"), QStringLiteral("excel"), QStringLiteral("archivo"), QStringLiteral("planilla"), QStringLiteral("columnas"), QStringLiteral("plantilla"), QStringLiteral("catalogo")}},
         QStringList{QStringLiteral("productos"), QStringLiteral("inventario"), QStringLiteral("mapeo"), QStringLiteral("encabezados"), QStringLiteral("celdas"), QStringLiteral("columna"), QStringLiteral("precio"), QStringLiteral("duplicados")}, 1, answers::a15},
        {{QStringList{QStringLiteral("eliminar"), QStringLiteral("borrar"), QStringLiteral("quitar"), QStringLiteral("eliminarse")}, QStringList{QStringLiteral("masivo"), QStringLiteral("varios"), QStringLiteral("varias"), QStringLiteral("múltiples"), QStringLiteral("multiples"), QStringLiteral("lote"), QStringLiteral("seleccion"), QStringLiteral("seleccionar"), QStringLiteral("todos"), QStringLiteral("muchos"), QStringLiteral("juntos")}},
         QStringList{QStringLiteral("productos"), QStringLiteral("clientes"), QStringLiteral("proveedores"), QStringLiteral("inventario"), QStringLiteral("csv")}, 1, answers::a16},
        {{QStringList{QStringLiteral("inventario"), QStringLiteral("stock"), QStringLiteral("precio"), QStringLiteral("precios"), QStringLiteral("csv"), QStringLiteral("existencia"), QStringLiteral("margen"), QStringLiteral("costo")}},
         QStringList{QStringLiteral("producto"), QStringLiteral("productos"), QStringLiteral("masivo"), QStringLiteral("alerta"), QStringLiteral("minimo")}, 1, answers::a17},
        {{QStringList{QStringLiteral("cliente"), QStringLiteral("clientes")}},
         QStringList{QStringLiteral("alta"), QStringLiteral("crear"), QStringLiteral("ficha"), QStringLiteral("mayorista"), QStringLiteral("perfil")}, 1, answers::a18},
        {{QStringList{QStringLiteral("tienda"), QStringLiteral("subdominio"), QStringLiteral("sitio"), QStringLiteral("web"), QStringLiteral("pagina web")}},
         QStringList{QStringLiteral("crear"), QStringLiteral("publicar"), QStringLiteral("editor"), QStringLiteral("plantilla"), QStringLiteral("pedidos")}, 1, answers::a19},
        {{QStringList{QStringLiteral("mercado libre"), QStringLiteral("meli"), QStringLiteral("ml")}},
         QStringList{QStringLiteral("vincular"), QStringLiteral("publicar"), QStringLiteral("anuncio"), QStringLiteral("envio")}, 1, answers::a20},
        {{QStringList{QStringLiteral("estadistic"), QStringLiteral("informe"), QStringLiteral("rentabilidad"), QStringLiteral("ranking"), QStringLiteral("grafico")}},
         QStringList{QStringLiteral("exportar"), QStringLiteral("excel"), QStringLiteral("csv"), QStringLiteral("vendedores"), QStringLiteral("periodo")}, 1, answers::a21},
    };
    return topics;
}

// Dropped as whole words from questions and keywords alike, so a phrase matches whichever of these
// words stand between its parts: "cerrar la caja" meets "cerrar caja", and the keyword "punto de
// venta" is compared as "punto venta". A word added here vanishes from both sides; a keyword made
// up of nothing else could no longer match.
const QStringList& helpStopWords() {
    static const QStringList words = {
        QStringLiteral("el"),     QStringLiteral("la"),    QStringLiteral("los"),  QStringLiteral("las"),
        QStringLiteral("unos"),   QStringLiteral("unas"),  QStringLiteral("un"),   QStringLiteral("una"),
        QStringLiteral("de"),     QStringLiteral("del"),   QStringLiteral("al"),   QStringLiteral("a"),
        QStringLiteral("en"),     QStringLiteral("con"),   QStringLiteral("por"),  QStringLiteral("para"),
        QStringLiteral("que"),    QStringLiteral("se"),    QStringLiteral("su"),   QStringLiteral("sus"),
        QStringLiteral("mi"),     QStringLiteral("mis"),   QStringLiteral("tu"),   QStringLiteral("tus"),
        QStringLiteral("y"),      QStringLiteral("o"),     QStringLiteral("cual"), QStringLiteral("cuales"),
        QStringLiteral("como"),   QStringLiteral("cómo"),  QStringLiteral("hola"), QStringLiteral("porfa"),
        QStringLiteral("favor"),  QStringLiteral("buenas"), QStringLiteral("buen"), QStringLiteral("dia"),
        QStringLiteral("dias")};
    return words;
}

// The emoji and question marks turn into blanks when normalised, so a question can be searched for
// as it is shown. The last one becomes "error arca 10005 hago punto venta" and scores 3 for the
// rejection answer (the code, "arca" and "punto venta") against 2 for the ARCA setup.
const QStringList& helpQuickQuestions() {
    static const QStringList questions = {
        QStringLiteral("🪙 ¿Cómo abrir y cerrar la caja diaria?"),
        QStringLiteral("🛒 ¿Cómo cobrar ventas y emitir tickets?"),
        QStringLiteral("🚚 ¿Cómo cargar compras con el escáner de facturas?"),
        QStringLiteral("📑 ¿Cómo registrar y controlar cheques?"),
        QStringLiteral("💳 ¿Cómo controlar cupones de tarjeta de crédito?"),
        QStringLiteral("👥 ¿Cómo vender fiado / cuenta corriente?"),
        QStringLiteral("📦 ¿Cómo actualizar precios y controlar stock?"),
        QStringLiteral("📄 ¿Cómo importar productos desde un CSV / Excel?"),
        QStringLiteral("🗑️ ¿Cómo eliminar varios productos, clientes o proveedores?"),
        QStringLiteral("🏷️ ¿Cómo imprimir etiquetas de los productos?"),
        QStringLiteral("⚡ ¿Cómo aplicar descuentos y promociones?"),
        QStringLiteral("🖨️ ¿Cómo configurar la impresión de tickets?"),
        QStringLiteral("🧾 ¿Cómo configurar facturación ARCA (AFIP)?"),
        QStringLiteral("🚨 Error ARCA 10005: ¿qué hago con el punto de venta?")};
    return questions;
}

// Each of the four finds a topic through findKnowledgeAnswer: the last becomes "configurar
// facturacion arca" and gives the ARCA setup with 2. Try them again after a change to the
// keywords, the stop words or the order of the topics.
const QStringList& fallbackSuggestions() {
    static const QStringList suggestions = {QStringLiteral("¿Cómo imprimir etiquetas de los productos?"),
                                            QStringLiteral("¿Cómo cerrar la caja?"),
                                            QStringLiteral("¿Cómo aplicar descuentos y promociones?"),
                                            QStringLiteral("¿Cómo configurar facturación ARCA?")};
    return suggestions;
}

const QStringList& greetingSuggestions() {
    static const QStringList suggestions = {QStringLiteral("¿Cómo cerrar la caja?"),
                                            QStringLiteral("¿Cómo escanear una factura?"),
                                            QStringLiteral("¿Cómo cobrar fiado?"),
                                            QStringLiteral("¿Cómo registrar un cheque?")};
    return suggestions;
}

QString greetingText() {
    return joined({"¡Hola! 👋 Soy tu **Asistente Virtual y Guía del Sistema Brenca**.", "",
                   "Estoy aquí para ayudarte a resolver cualquier duda sobre el funcionamiento del sistema: aperturas "
                   "de caja, cobros, cheques, facturas, compras con escáner, arqueos y más.",
                   "", "¿En qué te puedo ayudar hoy?"});
}

// The fixed first part of the prompt. It ends with an open quotation mark, and askHelpAssistant
// adds the question and closes it, so nothing may follow the last line. The model is told not to
// invent screens outside this list, so one that is renamed, added or removed has to be changed
// here, and in the ready answers above where they name it.
QString assistantInstruction() {
    return joined(
        {"Eres el Asistente Virtual Oficial de Ayuda y Mesa de Soporte del software comercial \"Brenca Korvat\".",
         "Tu objetivo es responder de forma amable, clara, profesional y paso a paso en español argentino a los "
         "empleados, cajeros o dueños que usan la aplicación.",
         "NUNCA inventes botones, menús o pantallas: si una acción no figura en esta lista, decí que no la encontrás "
         "y sugerí el módulo más parecido.",
         "", "Módulos y acciones reales del sistema:",
         "1. Punto de Venta (POS): buscar productos, armar el ticket, recargos/descuentos puntuales, medios de pago "
         "(efectivo, tarjeta, transferencia, cheques, cuenta corriente / fiado) e impresión de tickets.",
         "2. Caja Diaria: apertura con fondo inicial, arqueo del turno en tiempo real, egresos por gastos de caja y "
         "pagos a proveedores, cierre con cálculo de diferencia (faltante o sobrante).",
         "3. Inventario: alta de productos, código de barras, stock mínimo, categorías/marcas, importación y "
         "exportación de CSV, e IMPRESIÓN DE ETIQUETAS (código de barras o QR en PDF) desde la fila del producto.",
         "4. Promociones: descuentos automáticos que solos se aplican al cobrar (N lleva M, % por volumen, precio "
         "fijo por cantidad, bonificación de producto gratis, descuento en 2da unidad y combos).",
         "5. Clientes: fichas de clientes, historial de compras, cobro de deudas en cuenta corriente y precios "
         "mayoristas.",
         "6. Proveedores y Compras: carga de facturas con Escáner Inteligente (IA Gemini y OCR local offline), "
         "actualización de stock y costos, deuda a crédito.",
         "7. Seguimientos: cheques recibidos y emitidos con impuestos, liquidaciones de cupones de tarjetas con "
         "comisiones, gastos operativos.",
         "8. Facturación ARCA (AFIP): emisión de Facturas A, B, C y M con CAE y QR; configuración en Ajustes ➔ Fiscal "
         "(ARCA) con certificados .crt/.key y punto de venta.",
         "9. De Zavuvi web y Mercado Libre: creación de tienda con subdominio, publicación de productos y "
         "sincronización de stock.",
         "", "Pregunta del usuario: \""});
}

// Expects text already in lower case and without accents, since a-z, 0-9 and white space are all
// it keeps: a capital would become a blank and be lost. Questions come through normalizeHelpText,
// which sees to that; keywords are passed in as written. Gives the remaining words with one blank
// between them, or an empty string when nothing but signs and stop words was there.
QString cleanHelpText(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || c.isSpace();
        // A blank rather than nothing, so that words joined by a sign stay apart: "csv/excel"
        // becomes "csv excel", not "csvexcel".
        kept.append(keep ? c : QChar(u' '));
    }
    QStringList words;
    // Stop words are compared after the split, as whole words: "a" is dropped from "no autorizado
    // a emitir" but stays inside "caja".
    for (const QString& word : kept.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (!helpStopWords().contains(word)) words << word;
    return words.join(QLatin1Char(' '));
}

// Lower case comes first because the letters to fold are listed in lower case, and folding comes
// before cleaning because a letter still accented there would be lost. "¿Cómo cerrar la caja?"
// becomes "¿como cerrar la caja?" and then "cerrar caja".
QString normalizeHelpText(const QString& text) {
    // The letters a question folds; any other turns into a blank below.
    return cleanHelpText(foldLetters(text.toLower(), u"áàäâéèëêíìïîóòöôúùüûñç"));
}

// Gives -1 when a required group has no keyword in the question; otherwise one point per group
// plus one per optional keyword found. The question must come from normalizeHelpText, as the
// keywords are cleaned here and the question is not. "imprimir etiquetas" scores 2 for the label
// topic (two groups, no optional word) and "cerrar caja" 2 for the closing topic (one group and
// "caja").
int scoreKnowledgeTopic(const KnowledgeTopic& topic, const QString& cleanedQuestion) {
    for (const QStringList& group : topic.requiredGroups) {
        bool met = false;
        for (const QString& keyword : group) {
            const QString cleaned = cleanHelpText(keyword);
            // An empty string is contained in any string, so without the first test a keyword that
            // cleaning leaves empty would meet its group for every question.
            if (!cleaned.isEmpty() && cleanedQuestion.contains(cleaned)) {
                // One hit settles the group, so synonyms do not add up: "cobrar deuda" contains
                // two keywords of the current account group and still earns one point for it.
                met = true;
                break;
            }
        }
        // A single unmet group rules the topic out, however many optional words would match. A
        // group without keywords cannot be met either.
        if (!met) return -1;
    }
    // The groups count as points, so a topic with two of them starts ahead of one with a single
    // group, which favours the more specific answer when both fit.
    int score = static_cast<int>(topic.requiredGroups.size());
    for (const QString& keyword : topic.optionalKeywords) {
        const QString cleaned = cleanHelpText(keyword);
        if (!cleaned.isEmpty() && cleanedQuestion.contains(cleaned)) ++score;
    }
    return score;
}

// Gives the answer of the topic with the highest score, or nothing when no topic reaches its own
// minimum; fallbackAnswer has a text for that case.
std::optional<QString> findKnowledgeAnswer(const QString& question) {
    const QString cleaned = normalizeHelpText(question);
    // Nothing but stop words and signs was typed, such as "Hola, buenas", so no keyword could be
    // found.
    if (cleaned.isEmpty()) return std::nullopt;
    int best = 0;
    const KnowledgeTopic* chosen = nullptr;
    for (const KnowledgeTopic& topic : knowledgeTopics()) {
        const int score = scoreKnowledgeTopic(topic, cleaned);
        // Strictly greater, so the first of equal topics stays. "facturacion electronica" scores 1
        // for the ARCA setup and 1 for the purchase scanner, whose keyword "factura" is part of
        // the first word; the ARCA topic stands earlier and is kept. If an equal score were
        // enough, the scanner answer would be given.
        if (score >= topic.minScore && score > best) {
            best = score;
            chosen = &topic;
        }
    }
    if (!chosen) return std::nullopt;
    return chosen->answer;
}

// Shows the question as typed, not its cleaned form, ahead of a fixed list of modules. It needs
// neither the network nor the topic table, so it can stand in when the request to Gemini brings no
// text.
QString fallbackAnswer(const QString& question) {
    QStringList lines;
    // An empty QString makes a blank line, which sets heading, text and list apart in Markdown.
    // The plus binds tighter than the stream operator, so the question and the literals on either
    // side of it form one line.
    lines << QStringLiteral("### 🤖 Asistente Virtual Korvat") << QString()
          << QStringLiteral("No encontré un tema exacto para **\"") + question +
                 QStringLiteral("\"**. Probá con una de estas opciones:")
          << QString() << QStringLiteral("- **🪙 Caja Diaria:** abrir caja, cerrar turno, arqueo y diferencias.")
          << QStringLiteral("- **🛒 Punto de Venta:** cobros, descuentos y tickets.")
          << QStringLiteral("- **🏷️ Etiquetas:** imprimir códigos de barras / QR o etiquetar productos.")
          << QStringLiteral("- **⚡ Promociones:** 3x2, combos y bonificaciones automáticas.")
          << QStringLiteral("- **🚚 Compras:** cargar facturas con el lector inteligente.")
          << QStringLiteral("- **📑 Seguimientos:** cheques, tarjetas y cuentas corrientes.")
          << QStringLiteral("- **🧾 Fiscal ARCA:** facturas electrónicas con CAE y QR.") << QString()
          << QStringLiteral("💡 *Escribí la consulta con las palabras que usarías con un compañero, por ejemplo: "
                            "\"cómo imprimir etiquetas de los productos\" o \"cómo cerrar caja con diferencia\".*");
    return lines.join(QLatin1Char('\n'));
}

// Both strings are taken by value because the coroutine outlives the call: the question is needed
// again after the wait, for the fallback. A failed status or an empty reply gives the fallback
// text rather than an error, and the result does not say which of the two it is. There is no catch
// here, so an exception from the request reaches whoever awaits the task.
QCoro::Task<QString> askHelpAssistant(QString question, QString apiKey) {
    // The first literal closes the quotation mark that assistantInstruction leaves open. "Listados
    // arriba" in the last sentence means the module list, so this part has to stay behind the
    // instruction.
    const QString prompt = assistantInstruction() + question +
                           QStringLiteral("\"\n\nResponde en formato Markdown claro con viñetas, pasos numerados y "
                                          "consejos prácticos. Cita siempre los nombres exactos de los menús y "
                                          "botones listados arriba.\n");
    auto request = ai::generateContent(apiKey, prompt, 0.2);
    const ai::GeminiAnswer answer = co_await request;
    // The status is not enough: a reply with 200 but no text, or with nothing but white space,
    // would show the user an empty answer. The text is tested for presence before it is read.
    if (answer.status == 200 && answer.text && !answer.text->trimmed().isEmpty()) co_return answer.text->trimmed();
    co_return fallbackAnswer(question);
}

}  // namespace bk::settings
