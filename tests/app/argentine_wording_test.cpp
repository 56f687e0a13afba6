// Qt's own dialogs in the program's Spanish: "archivo", never Spain's
// "fichero", and the program's voseo in their questions.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include "app/argentine_wording.h"
#include "app/startup.h"

using namespace bk;

// Each pair is Qt's Spanish text and the expected wording. The mnemonic keeps its position inside
// the changed word: "fic&heros" becomes "arc&hivos", with the mark still after the third letter. A
// capital is kept as well, and the doubled "&&", which Qt shows as a plain ampersand, must come
// through untouched.
TEST(ArgentineWording, RewritesSpainsWordsAndKeepsTheMnemonic) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"&Nombre de fichero:", "&Nombre de archivo:"},
        {"Mostrar los fic&heros ocultos", "Mostrar los arc&hivos ocultos"},
        {"&Fichero de salida:", "&Archivo de salida:"},
        {"Ficheros de tipo:", "Archivos de tipo:"},
        {"El fichero %1 ya existe.\n¿Desea reemplazarlo?", "El archivo %1 ya existe.\n¿Querés reemplazarlo?"},
        {"%1\nFichero no encontrado.\nVerifique que el nombre del fichero es correcto.",
         "%1\nArchivo no encontrado.\nVerificá que el nombre del archivo es correcto."},
        {"%1 es un directorio.\nElija un nombre de fichero diferente.",
         "%1 es un directorio.\nElegí un nombre de archivo diferente."},
        {"¿Está seguro de que quiere borrar «%1»?", "¿Seguro que querés borrar «%1»?"},
        {"Introduzca un valor:", "Ingresá un valor:"},
        {"Guardado en el ordenador", "Guardado en la computadora"},
        // What already reads as the program reads stays exactly as it was.
        {"Aceptar", "Aceptar"},
        {"&Aceptar", "&Aceptar"},
        {"Cor&tar", "Cor&tar"},
        {"Guardar && salir", "Guardar && salir"},
        {"Todos los archivos (*)", "Todos los archivos (*)"},
    };
    // EXPECT lets the remaining pairs run after a failure, and the printed source text tells which
    // one failed.
    for (const auto& [qt, ours] : cases) EXPECT_EQ(app::argentineWording(qt), ours) << qt.toStdString();
}

namespace {

// Every text a dialog shows: labels, buttons, list entries, actions, title.
QStringList shownTexts(QWidget* dialog) {
    QStringList texts{dialog->windowTitle()};
    // findChildren searches all levels below the dialog and also returns hidden widgets, so texts
    // that are not visible at the moment are checked too.
    for (auto* l : dialog->findChildren<QLabel*>()) texts << l->text();
    for (auto* b : dialog->findChildren<QAbstractButton*>()) texts << b->text() << b->toolTip();
    for (auto* c : dialog->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
    for (auto* a : dialog->findChildren<QAction*>()) texts << a->text();
    return texts;
}

}  // namespace

// Through the program's own start-up step.
TEST(ArgentineWording, QtsFileDialogSaysArchivo) {
    // Without this file Qt has no Spanish texts to rewrite, and the expectations below would fail
    // for a reason outside the program.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_es.qm")))
        GTEST_SKIP() << "Qt's Spanish translations are not installed";
    // Must run before the dialog is built, because widgets fetch their translated texts as they
    // are set up.
    ASSERT_TRUE(app::useArgentineSpanish());
    {
        QFileDialog dialog(nullptr, QStringLiteral("Elegí el archivo CSV"));
        // A native dialog would take its words from the system and have no Qt widgets to read them
        // from.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QStringList texts = shownTexts(&dialog);
        // One joined text serves both the search for the unwanted word in any position and the
        // failure messages.
        const QString all = texts.join('\n');
        EXPECT_FALSE(all.contains("fichero", Qt::CaseInsensitive)) << all.toStdString();
        // The list is compared by whole entries, so the mnemonic and the colon must match too.
        EXPECT_TRUE(texts.contains("&Nombre de archivo:")) << all.toStdString();
        EXPECT_TRUE(texts.contains("Archivos de tipo:")) << all.toStdString();
        EXPECT_TRUE(texts.contains("Todos los archivos (*)")) << all.toStdString();
        EXPECT_TRUE(texts.contains("Mostrar los arc&hivos ocultos")) << all.toStdString();

        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // These standard buttons need no rewriting; they show that ordinary Spanish translations
        // still arrive with the wording step installed.
        EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), "Aceptar");
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Cancelar");
    }
    // The other tests of this program see Qt as it comes.
    int removed = 0;
    for (QObject* child : qApp->children()) {
        if (auto* wording = dynamic_cast<app::ArgentineWording*>(child)) {
            QCoreApplication::removeTranslator(wording);
            delete wording;
            ++removed;
        }
    }
    // Exactly one is expected: the start-up step above leaves its translator as a child of the
    // application object, which is how the loop finds it.
    EXPECT_EQ(removed, 1);
}
