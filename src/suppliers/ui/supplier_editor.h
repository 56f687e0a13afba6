#pragma once

// "Nuevo Proveedor" / "Editar Proveedor": the supplier editor as a full
// page over the window, with address suggestions, the maps check and the
// supplier's own rules for reading its invoices.

#include <optional>

#include "clients/ui/client_pages.h"
#include "data/supplier.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace bk::state {
class AppScope;
}

namespace bk::clients::ui {
class AddressField;
}

namespace bk::suppliers::ui {

inline const QString kSupplierSaveErrorText = QStringLiteral("Error: CUIT/DNI ya existente o inválido.");

class SupplierEditor : public clients::ui::ClientPage {
    Q_OBJECT
public:
    SupplierEditor(state::AppScope& scope, std::optional<data::Supplier> supplier, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* documentEdit() const { return document_; }
    QLineEdit* contactEdit() const { return contact_; }
    QLineEdit* phoneEdit() const { return phone_; }
    QLineEdit* emailEdit() const { return email_; }
    QLineEdit* zoneEdit() const { return zone_; }
    QPlainTextEdit* aiRulesEdit() const { return aiRules_; }
    clients::ui::AddressField* addressField() const { return address_; }
    QLabel* nameError() const { return nameError_; }
    QLabel* documentError() const { return documentError_; }
    QLabel* documentWarning() const { return documentWarning_; }

    // Validates, stores and closes; false when the page stayed open.
    bool submitSupplierForm();
    void verifySupplierAddressInMaps();

private:
    bool validate();

    state::AppScope& scope_;
    std::optional<data::Supplier> supplier_;
    QLineEdit* name_ = nullptr;
    QLineEdit* document_ = nullptr;
    QLineEdit* contact_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* zone_ = nullptr;
    QPlainTextEdit* aiRules_ = nullptr;
    QLabel* nameError_ = nullptr;
    QLabel* documentError_ = nullptr;
    QLabel* documentWarning_ = nullptr;
    clients::ui::AddressField* address_ = nullptr;
};

// Pushes the editor over the window of `from` (no supplier: a new one).
SupplierEditor* openSupplierEditor(state::AppScope& scope, QWidget* from, std::optional<data::Supplier> supplier);

}  // namespace bk::suppliers::ui
