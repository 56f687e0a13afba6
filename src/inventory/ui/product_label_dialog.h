#pragma once

// "Imprimir Etiquetas": how many labels of one product and which code, sent
// to the print dialog as one job.

#include "data/product.h"

class QDialog;
class QWidget;

namespace bk::inventory::ui {

QDialog* showProductLabelDialog(QWidget* parent, const data::Product& product);

}  // namespace bk::inventory::ui
