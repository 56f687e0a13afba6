#pragma once

// "Canales de venta": the stored product's state on the web store and on
// Mercado Libre with one action per channel, and the WhatsApp share dialog.
// Channel actions work on the product the editor was opened with.

#include <QFrame>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

#include "catalog/sales_channels.h"

class QLabel;
class QPushButton;

namespace bk::state {
class AppScope;
}

namespace bk::catalog::ui {

class SalesChannelsCard : public QFrame {
    Q_OBJECT
public:
    SalesChannelsCard(state::AppScope& scope, std::optional<data::Product> product, QWidget* parent);

    QCoro::Task<void> loadMarketplaceListing();
    QCoro::Task<void> publishProductToMarketplace();
    QCoro::Task<void> updateMarketplaceListing();
    QCoro::Task<void> syncProductToWoo();
    bool busy() const { return channelBusy_; }
    const std::optional<QVariantMap>& listing() const { return listing_; }
    void refresh();

private:
    state::AppScope& scope_;
    std::optional<data::Product> product_;
    std::optional<QVariantMap> listing_;
    bool loading_ = false;
    bool channelBusy_ = false;
    QWidget* spinner_ = nullptr;
    QWidget* wooRow_ = nullptr;
    QLabel* wooChip_ = nullptr;
    QPushButton* wooPublish_ = nullptr;
    QWidget* meliRow_ = nullptr;
    QLabel* meliChip_ = nullptr;
    QPushButton* meliPublish_ = nullptr;
    QPushButton* meliUpdate_ = nullptr;
    QLabel* note_ = nullptr;
};

// What the share dialog reads from the page.
struct ShareSource {
    QString name, barcode, price, shortDescription;
    QString wooCommerceId;
};
// "Compartir por WhatsApp": the five choices, then WhatsApp through the
// allow-listed launcher. Resolves once the dialog is closed and the text sent.
QCoro::Task<void> openShareDialog(state::AppScope& scope, QWidget* parent, ShareSource source);

}  // namespace bk::catalog::ui
