/*
 * Shows a modal form for a label count and a code type, then turns the answer into a print job.
 * The click handler first tests the product's barcode against the chosen code. A refusal stays in
 * the open dialog, so another type can be tried. Once the code passes, the helper closes the
 * dialog, builds the pages and hands them to the print service. From then on errors go to a snack
 * bar on the parent, which is held through guarded pointers because it may be gone by then.
 */
#include "inventory/ui/product_label_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/snack_bar.h"
#include "app/ui/plain_text.h"
#include "inventory/product_labels.h"
#include "platform/pdf/print_service.h"

namespace bk::inventory::ui {

namespace {

// Returns nothing to the caller: a failed build or a failed print is reported on `parent`, because
// the dialog is already closed at that point.
void printProductLabels(QDialog* dialog, QWidget* parent, const data::Product& product, const QString& quantityText,
                        LabelCode code) {
    const int quantity = labelQuantity(quantityText);
    dialog->close();
    const auto document = buildProductLabels(product, quantity, code);
    if (!document) {
        app::ui::showSnackBar(parent, labelCodeRefusal(product.barcode, code).value_or(QString()),
                              app::ui::SnackKind::error);
        return;
    }
    // The print callback may run after this function has returned, so it holds the parent through
    // a QPointer, which turns null if the widget is destroyed.
    QPointer<QWidget> owner(parent);
    pdf::PrintService::instance().printPages(parent, labelJobName(product), *document, [owner](const QString& error) {
        if (!error.isEmpty() && owner) app::ui::showSnackBar(owner, error, app::ui::SnackKind::error);
    });
}

}  // namespace

QDialog* showProductLabelDialog(QWidget* parent, const data::Product& product) {
    app::ui::DialogParts parts =
        app::ui::makeDialog(parent, QStringLiteral("productLabelDialog"), QStringLiteral("Imprimir Etiquetas"), 400);
    auto* heading = app::ui::plainLabel(QStringLiteral("Generar etiquetas para:\n") + product.name);
    heading->setObjectName(QStringLiteral("productLabelHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-weight:bold;"));
    parts.body->addWidget(heading);

    auto* quantityLabel = new QLabel(QStringLiteral("Cantidad"));
    auto* quantity = new QLineEdit(QStringLiteral("10"));
    quantity->setObjectName(QStringLiteral("productLabelQuantity"));
    quantity->setMinimumHeight(40);
    parts.body->addWidget(quantityLabel);
    parts.body->addWidget(quantity);

    auto* typeLabel = new QLabel(QStringLiteral("Tipo de Código"));
    auto* type = new QComboBox;
    type->setObjectName(QStringLiteral("productLabelCodeType"));
    type->setMinimumHeight(40);
    type->addItem(QStringLiteral("Código Clásico"), QStringLiteral("1D"));
    type->addItem(QStringLiteral("Código QR Moderno"), QStringLiteral("QR"));
    parts.body->addWidget(typeLabel);
    parts.body->addWidget(type);

    // A code no scanner would read is refused here, with the way out.
    QLabel* refusal = app::ui::errorLine(nullptr, QStringLiteral("productLabelRefusal"));
    parts.body->addWidget(refusal);
    // A refusal belongs to the code type it was tested with, so choosing another type clears it.
    QObject::connect(type, &QComboBox::currentIndexChanged, refusal, [refusal] { app::ui::setError(refusal, {}); });

    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("productLabelCancel"));
    QObject::connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    QPushButton* generate = app::ui::primaryButton(parts, QStringLiteral("Generar PDF"),
                                                   QStringLiteral("productLabelGenerate"), QStringLiteral("print"),
                                                   QColor(0x19, 0x76, 0xd2));
    QDialog* dialog = parts.dialog;
    QPointer<QWidget> owner(parent);
    // The product is copied into the handler because the click comes after this function returns,
    // when the caller's reference may no longer be valid.
    QObject::connect(generate, &QPushButton::clicked, dialog, [dialog, owner, product, quantity, type, refusal] {
        // The choice is read from the item's data, so the visible texts can be reworded freely.
        // Data other than "QR" means the classic code.
        const LabelCode code = type->currentData().toString() == QLatin1String("QR") ? LabelCode::qr : LabelCode::classic;
        if (const std::optional<QString> why = labelCodeRefusal(product.barcode, code)) {
            app::ui::setError(refusal, *why);
            dialog->adjustSize();  // the wrapped message whole
            return;
        }
        printProductLabels(dialog, owner, product, quantity->text(), code);
    });
    // open() returns at once, so the caller gets the dialog while it is still showing.
    dialog->open();
    return dialog;
}

}  // namespace bk::inventory::ui
