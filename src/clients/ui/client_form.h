#pragma once

// "Nuevo Cliente" / "Editar Cliente": the client form as a full page, and
// the address field with suggestions that the supplier editor reuses.

#include <QWidget>
#include <memory>
#include <optional>

#include "clients/ui/client_pages.h"
#include "data/client.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace bk::state {
class AppScope;
}

namespace bk::clients {
class AddressSearchService;
class AddressSuggester;
}  // namespace bk::clients

namespace bk::clients::ui {

inline const QString kDuplicateDocumentText = QStringLiteral("Error: Verifica que el DNI/CUIT no esté repetido.");
inline const QString kRequiredText = QStringLiteral("Campo obligatorio");

// The warning under a typed "DNI o CUIT", hidden until showTaxIdWarning
// finds a CUIT whose check digit is wrong; it never stops a save. The client
// form and the supplier editor both show it.
QLabel* taxIdWarningLabel(const QString& objectName);
void showTaxIdWarning(QLabel* warning, const QString& typed);

// The address line edit with the suggestions of the address search below
// it (at most 200 logical pixels high). Choosing one puts its whole text
// into the field.
class AddressField : public QWidget {
    Q_OBJECT
public:
    AddressField(std::shared_ptr<AddressSearchService> service, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QListWidget* suggestionList() const { return list_; }
    AddressSuggester* suggester() const { return suggester_; }
    QString text() const;
    void setText(const QString& text);
    void chooseSuggestion(int row);
    void showSuggestions(const QStringList& list);

private:

    QLineEdit* edit_;
    QListWidget* list_;
    AddressSuggester* suggester_;
    bool choosing_ = false;
};

class ClientFormDialog : public ClientPage {
    Q_OBJECT
public:
    ClientFormDialog(state::AppScope& scope, std::optional<data::Client> client, QWidget* parent = nullptr);

    static const QStringList& taxConditions();
    static const QStringList& voucherTypes();

    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* documentEdit() const { return document_; }
    // The check-digit warning under the document; hidden while there is none.
    QLabel* documentWarning() const { return documentWarning_; }
    QLineEdit* phoneEdit() const { return phone_; }
    QLineEdit* emailEdit() const { return email_; }
    QLineEdit* zoneEdit() const { return zone_; }
    AddressField* addressField() const { return address_; }
    QComboBox* taxConditionBox() const { return taxBox_; }
    QComboBox* voucherTypeBox() const { return voucherBox_; }
    QString taxCondition() const { return taxCondition_; }
    QString defaultVoucherType() const { return voucherType_; }

    // Validates, stores and closes; false when it stayed open.
    bool submitClientForm();
    // "Verificar en Google Maps".
    void verifyOnMaps();

signals:
    void clientSaved(const data::Client& client);

private:
    bool validate();
    void documentTyped();
    void showDocumentWarning();

    state::AppScope& scope_;
    std::optional<data::Client> client_;
    QString taxCondition_;
    QString voucherType_;
    QLineEdit* name_ = nullptr;
    QLineEdit* document_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* zone_ = nullptr;
    QLabel* nameError_ = nullptr;
    QLabel* documentError_ = nullptr;
    QLabel* documentWarning_ = nullptr;
    QComboBox* taxBox_ = nullptr;
    QComboBox* voucherBox_ = nullptr;
    AddressField* address_ = nullptr;
};

// Pushes the form over the window of `from` (no client: a new one).
ClientFormDialog* openClientForm(state::AppScope& scope, QWidget* from, std::optional<data::Client> client);

}  // namespace bk::clients::ui
