#pragma once

// "Integraciones" of the settings: the WooCommerce shop's address, keys and
// switch (saved with "Guardar Cambios"), a test of the typed connection and
// the product import.

#include <QString>

#include "settings/ui/sections.h"

class QLineEdit;
class QPushButton;

namespace bk::state {
class AppScope;
}

namespace bk::settings::ui {
class SettingsScreen;
class SwitchTile;
}  // namespace bk::settings::ui

namespace bk::webstore::ui {

inline const QString kWooFillFieldsText = QStringLiteral("Por favor, completa la URL, la Key y el Secret primero.");
inline const QString kWooTestingText = QStringLiteral("Probando conexión con WooCommerce...");
inline const QString kWooConnectedText = QStringLiteral("¡Conexión exitosa con WooCommerce!");
inline const QString kWooConnectFailedText =
    QStringLiteral("Error al conectar. Verifica la URL y las credenciales REST API.");
inline const QString kWooEnableFirstText = QStringLiteral("Primero activa la sincronización y guarda los cambios.");
inline const QString kWooImportingText =
    QStringLiteral("Importando productos desde WooCommerce... Esto puede demorar unos segundos.");
inline const QString kWooImportErrorPrefix = QStringLiteral("Error al importar productos: ");

// "¡Importación completada! Se descargaron/actualizaron N productos nuevos."
QString wooImportDoneText(int count);

class WooCommerceSettingsCard : public settings::ui::SectionPage {
public:
    WooCommerceSettingsCard(state::AppScope& scope, settings::ui::SettingsScreen& screen, QWidget* parent);
    void sync() override;

    // "Probar Conexión" and "Importar Productos de WooCommerce".
    void testConnection();
    void importProducts();

private:
    state::AppScope& scope_;
    settings::ui::SettingsScreen& screen_;
    settings::ui::SwitchTile* switch_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLineEdit* secret_ = nullptr;
};

// Registers the "Integraciones" section (order 10, "settings.manage").
void installWooSettingsSection();

// The section and the WooCommerce hooks and jobs (webstore/woo_hooks.h).
void installWooCommerce(state::AppScope& scope);

}  // namespace bk::webstore::ui
