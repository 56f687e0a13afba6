// Renders screens offscreen, one PNG per screen, into the folder given as the
// only argument:  gallery <output folder>
//
// A screen is one entry of `shots()`: a file name and a function that builds
// what to grab. Add new screens there.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "app/theme.h"
#include "app/ui/icons.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/root_app.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "platform/state/providers.h"

using namespace bk;
using namespace bk::app;
using namespace bk::app::ui;

namespace {

const QSize kWindowSize(1280, 800);

struct Gallery {
    QDir out;
    state::AppScope scope;
    RootApp* root = nullptr;
    int failures = 0;

    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    void save(QWidget* widget, const QString& name) {
        settle();
        const QString path = out.filePath(name + QStringLiteral(".png"));
        if (!widget->grab().save(path)) {
            QTextStream(stderr) << "could not write " << path << '\n';
            ++failures;
            return;
        }
        QTextStream(stdout) << path << '\n';
    }

    // Runs the event loop for `ms`, so animations finish.
    void wait(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    void setTheme(const QString& name) {
        scope.get<ThemeProviders>().themeNameProvider.set(name);
        wait(kThemeFadeMs + 100);  // past the cross-fade
    }
};

// ---------------------------------------------------------------- screens

void rootWithSnackBars(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    showSnackBar(g.root, QStringLiteral("Exception: ¡Configuración guardada con éxito!"), SnackKind::success);
    g.save(g.root, QStringLiteral("root_snackbar_success"));
    showSnackBar(g.root, QStringLiteral("Copia de seguridad guardada en:\n/home/usuario/Documentos/backup_brenca_1700000000000.db"),
                 SnackKind::info);
    g.save(g.root, QStringLiteral("root_snackbar_info"));
    showSnackBar(g.root, QStringLiteral("Error al crear backup: disco lleno"), SnackKind::error);
    g.save(g.root, QStringLiteral("root_snackbar_error"));
    showSnackBar(g.root, QStringLiteral("Ingresa tu PIN de acceso"), SnackKind::warning);
    g.save(g.root, QStringLiteral("root_snackbar_warning"));
}

void permissionDialog(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    QDialog* dialog = showPermissionDenied(
        g.root, QStringLiteral("Tu usuario no tiene el permiso \"Emitir devoluciones\".\n\nSolicitale a un "
                               "administrador que te lo asigne para poder anular ventas."));
    g.save(dialog, QStringLiteral("permission_dialog"));
    dialog->close();
}

// A sample page of themed widgets, to review a theme as a whole.
QWidget* themeSample(const AppTheme& theme) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame;
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(8, 6, 8, 0);
    auto* menu = new QToolButton;
    menu->setIcon(materialIcon(QStringLiteral("menu"), theme.titleBar.iconColor));
    auto* title = new QLabel(QStringLiteral("Tema \"%1\"").arg(theme.name));
    title->setProperty(kRoleProperty, QStringLiteral("title"));
    auto* help = new QToolButton;
    help->setIcon(materialIcon(QStringLiteral("help_outline"), theme.titleBar.iconColor));
    barRow->addWidget(menu);
    barRow->addWidget(title, 1);
    barRow->addWidget(help);
    barColumn->addLayout(barRow);
    auto* tabs = new QTabBar;
    tabs->setExpanding(false);
    tabs->addTab(QStringLiteral("Negocio"));
    tabs->addTab(QStringLiteral("Apariencia"));
    tabs->addTab(QStringLiteral("Ventas"));
    barColumn->addWidget(tabs);
    column->addWidget(bar);

    auto* body = new QFrame;
    body->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    auto* card = new QFrame;
    card->setProperty(kRoleProperty, QStringLiteral("card"));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Identidad Comercial"));
    heading->setProperty(kRoleProperty, QStringLiteral("heading"));
    grid->addWidget(heading, 0, 0, 1, 4);
    auto* name = new QLineEdit(QStringLiteral("Almacén Don Pepe"));
    auto* empty = new QLineEdit;
    empty->setPlaceholderText(QStringLiteral("Razón Social"));
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Consumidor Final"), QStringLiteral("Responsable Inscripto")});
    auto* spin = new QSpinBox;
    spin->setValue(21);
    auto* date = new QDateEdit(QDate(2024, 3, 5));
    date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    auto* check = new QCheckBox(QStringLiteral("Activar guías automáticas"));
    check->setChecked(true);
    grid->addWidget(name, 1, 0, 1, 2);
    grid->addWidget(empty, 1, 2, 1, 2);
    grid->addWidget(combo, 2, 0);
    grid->addWidget(spin, 2, 1);
    grid->addWidget(date, 2, 2);
    grid->addWidget(check, 2, 3);
    auto* muted = new QLabel(QStringLiteral("Los cambios se aplican en tiempo real."));
    muted->setProperty(kRoleProperty, QStringLiteral("muted"));
    grid->addWidget(muted, 3, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    auto* filled = new QPushButton(QStringLiteral("Guardar Cambios"));
    auto* tonal = new QPushButton(QStringLiteral("Tonal"));
    tonal->setProperty(kVariantProperty, QStringLiteral("tonal"));
    auto* outlined = new QPushButton(QStringLiteral("Subir Logo"));
    outlined->setProperty(kVariantProperty, QStringLiteral("outlined"));
    auto* text = new QPushButton(QStringLiteral("Cancelar"));
    text->setProperty(kVariantProperty, QStringLiteral("text"));
    auto* disabled = new QPushButton(QStringLiteral("Deshabilitado"));
    disabled->setEnabled(false);
    for (QPushButton* b : {filled, tonal, outlined, text, disabled}) buttons->addWidget(b);
    buttons->addStretch(1);
    grid->addLayout(buttons, 4, 0, 1, 4);
    bodyLayout->addWidget(card);

    auto* table = new QTableWidget(4, 3);
    table->setHorizontalHeaderLabels({QStringLiteral("Producto"), QStringLiteral("Stock"), QStringLiteral("Precio")});
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    const QStringList products = {QStringLiteral("Yerba 1 kg"), QStringLiteral("Azúcar"), QStringLiteral("Fideos"),
                                  QStringLiteral("Aceite")};
    for (int r = 0; r < products.size(); ++r) {
        table->setItem(r, 0, new QTableWidgetItem(products[r]));
        table->setItem(r, 1, new QTableWidgetItem(QString::number(10 + r * 7)));
        table->setItem(r, 2, new QTableWidgetItem(QStringLiteral("$%1,00").arg(1500 + r * 250)));
    }
    table->selectRow(1);
    bodyLayout->addWidget(table, 1);
    column->addWidget(body, 1);
    return page;
}

void themes(Gallery& g) {
    for (const QString& name : themeNames()) {
        g.setTheme(name);
        const AppTheme theme = buildAppTheme(name);
        g.root->setHome(themeSample(theme));
        showSnackBar(g.root, QStringLiteral("¡Venta completada con éxito!\nComprobante X interno registrado."),
                     SnackKind::success);
        QString slug = name.toLower();
        slug.replace(QStringLiteral("é"), QStringLiteral("e")).replace(QStringLiteral(" & "), QStringLiteral("_"));
        g.save(g.root, QStringLiteral("theme_") + slug);
    }
    g.root->setHome(new QWidget);
    g.setTheme(QStringLiteral("Claro"));
}

const std::vector<std::pair<const char*, std::function<void(Gallery&)>>>& shots() {
    static const std::vector<std::pair<const char*, std::function<void(Gallery&)>>> list = {
        {"root", rootWithSnackBars},
        {"permission", permissionDialog},
        {"themes", themes},
    };
    return list;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: gallery <output folder>\n";
        return 2;
    }
    Gallery g;
    g.out = QDir(QString::fromLocal8Bit(argv[1]));
    if (!g.out.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << argv[1] << '\n';
        return 1;
    }
    RootApp root(g.scope);
    g.root = &root;
    root.resize(kWindowSize);
    root.show();
    for (const auto& [name, shot] : shots()) shot(g);
    return g.failures == 0 ? 0 : 1;
}
