/*
 * Ties each step of the sale screen's tour to its Spanish text and to a function that finds the
 * widget it points at. The registry receives finders instead of widget pointers, so the lookup
 * happens when a finder is called and follows what the screen shows then. The finders hold the
 * screen weakly and share no other state. Widgets are matched by object name, so renaming one
 * elsewhere breaks its step without a compile error.
 */
#include "pos/ui/pos_guide.h"

#include <QPointer>
#include <QWidget>

#include "app/ui/registries.h"

namespace bk::pos::ui {

void registerPosGuideTargets(QWidget* screen) {
    // The finders go to a registry that can outlive the screen; once the screen is destroyed, or
    // if it was null, they return null.
    QPointer<QWidget> self(screen);
    // The first of the named widgets that is on screen (the client row shows
    // the search or the chosen client).
    auto visible = [self](QStringList names) {
        // Captures by value, because the parameter names is gone by the time the finder runs.
        return [self, names]() -> QWidget* {
            if (!self) return nullptr;
            for (const QString& name : names) {
                // Searches nested children too, but yields a single match per name: if that one is
                // hidden, the next name is tried, not another widget with the same name.
                auto* w = self->findChild<QWidget*>(name);
                if (w && w->isVisible()) return w;
            }
            return nullptr;
        };
    };
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.clearScreen(kPosGuideId);
    guides.registerTarget(
        kPosGuideId,
        {kGuidePosSearch, {},
         QStringLiteral("Busca productos por nombre, código de barras o SKU para agregarlos al carrito. Enter agrega "
                        "el producto; con ↑ ↓ elegís entre las sugerencias."),
         visible({QStringLiteral("posSearch")})});
    guides.registerTarget(kPosGuideId,
                          {kGuidePosNewProduct, {},
                           QStringLiteral("Tocá acá para cargar un producto nuevo al catálogo sin salir del POS."),
                           visible({QStringLiteral("posNewProduct")})});
    // With posClientBox hidden and posClientSearch showing, the finder skips the first and returns
    // the second.
    guides.registerTarget(
        kPosGuideId,
        {kGuidePosClient, {},
         QStringLiteral("Acá asignás el cliente de la venta. También podés registrar un cliente nuevo con el ícono de "
                        "la persona \"+\" para venta a fiado o cuenta corriente."),
         visible({QStringLiteral("posClientBox"), QStringLiteral("posClientSearch")})});
    guides.registerTarget(kPosGuideId,
                          {kGuidePosCart, {},
                           QStringLiteral("Aquí verás los productos agregados. Puedes cambiar cantidades, descuentos "
                                          "y seleccionar un cliente. Con ↑ ↓ elegís la línea, + / - o 3* cambian su "
                                          "cantidad y Supr la quita."),
                           visible({QStringLiteral("posLines")})});
    guides.registerTarget(
        kPosGuideId,
        {kGuidePosPromotions, {},
         QStringLiteral("Acá se aplican solas las promociones del catálogo (2x1, descuentos por volumen, "
                        "bonificaciones). El detalle y el descuento total se ven en este panel."),
         visible({QStringLiteral("posPromotions")})});
    // The keys are plain text here, so a changed shortcut needs this wording changed too.
    guides.registerTarget(kPosGuideId,
                          {kGuidePosCharge, {},
                           QStringLiteral("Cuando estés listo, presiona aquí para cobrar (F12 o Ctrl+Enter). Podrás "
                                          "elegir el método de pago con su tecla (F1 a F6) y confirmar con Enter."),
                           visible({QStringLiteral("posCharge")})});
}

}  // namespace bk::pos::ui
