#include <QApplication>

#include "app/ui/root_app.h"
#include "platform/state/providers.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brenca Korvat"));
    bk::state::AppScope scope;
    bk::app::ui::RootApp window(scope);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
