#pragma once

// The sale screen's tour: its screen id, its steps in order and the targets
// the screen registers, found by the object names of its widgets.

#include <QString>
#include <QStringList>

class QWidget;

namespace bk::pos::ui {

inline const QString kPosGuideId = QStringLiteral("pos");
inline const QString kGuidePosSearch = QStringLiteral("pos_search");
inline const QString kGuidePosNewProduct = QStringLiteral("pos_new_product");
inline const QString kGuidePosClient = QStringLiteral("pos_client");
inline const QString kGuidePosCart = QStringLiteral("pos_cart");
inline const QString kGuidePosPromotions = QStringLiteral("pos_promotions");
inline const QString kGuidePosCharge = QStringLiteral("pos_charge");

inline QStringList posGuideAnchors() {
    return {kGuidePosSearch, kGuidePosNewProduct, kGuidePosClient, kGuidePosCart, kGuidePosPromotions, kGuidePosCharge};
}

void registerPosGuideTargets(QWidget* screen);

}  // namespace bk::pos::ui
