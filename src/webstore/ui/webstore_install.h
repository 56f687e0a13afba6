#pragma once

// Puts the web store's pieces into the shell: the dashboard's published
// store address and its site editor shortcut.

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QUrl;
class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::webstore {
class SiteCatalogSyncService;
}

namespace bk::webstore::ui {

inline const QString kSiteEditorDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Gestionar sitio, catálogo y pedidos web\".\n\n"
    "Solicitale a un administrador que te lo asigne.");

// Asks the service for the editor link and opens it in the browser; a
// failure is told in a snack bar over `context`. `open` defaults to the
// allow-listed system launcher.
QCoro::Task<void> openSiteEditor(QWidget* context, SiteCatalogSyncService& service,
                                 std::function<bool(const QUrl&)> open = {});

// The dashboard links over the root scope's store service (the site editor needs
// "webstore.manage"), the "De Zavuvi" module, the catalog push after every
// change note and the shell's 30 s site job.
void install(state::AppScope& scope);

}  // namespace bk::webstore::ui
