/*
 * Checks the short messages and dialogs that the program shows over its main window. Each test
 * gets a fresh, visible root window with no database behind it, raises a message or dialog on it
 * and then finds the widgets by object name. Messages close on a timer and dialogs may be deleted
 * after they close, so those checks wait in the event loop with a time limit instead of looking
 * once.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/root_app.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "support/await.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::app::ui;

namespace {

class Feedback : public ::testing::Test {
protected:
    void SetUp() override {
        data::DatabaseService::instance().setForTesting(nullptr);
        root = std::make_unique<RootApp>(scope);
        root->resize(900, 700);
        root->show();
        // Positions, visibility and grabbed pixels only mean something once the window is really
        // on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }

    // Gives an empty text both when no bar is shown and when the bar has no text label.
    QString shownText() {
        QWidget* bar = currentSnackBar(root.get());
        if (!bar) return {};
        auto* label = bar->findChild<QLabel*>("bkSnackBarText");
        return label ? label->text() : QString();
    }

    // Declared before the window, which is built on it: members are destroyed in reverse order, so
    // the window goes first.
    state::AppScope scope;
    std::unique_ptr<RootApp> root;
};

TEST_F(Feedback, SnackBarShowsTheTextWithoutExceptionPrefixAndCloses) {
    showSnackBar(root.get(), "Exception: No se pudo guardar", SnackKind::error, 150);
    QWidget* bar = currentSnackBar(root.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(shownText(), "No se pudo guardar");
    // Floats at the bottom of the window, inside it.
    EXPECT_GT(bar->geometry().top(), root->height() / 2);
    EXPECT_LE(bar->geometry().bottom(), root->height());
    EXPECT_GE(bar->geometry().left(), 0);
    EXPECT_LE(bar->geometry().right(), root->width());

    // The prefix goes also after a screen's "Error: "; one inside the text stays.
    for (const auto& [given, shown] : {std::pair{"Error: Exception: x", "Error: x"},
                                       std::pair{"Exception: Error: x", "Error: x"},
                                       std::pair{"Error al guardar: Exception: x", "Error al guardar: Exception: x"},
                                       std::pair{"Venta anulada.", "Venta anulada."}}) {
        showSnackBar(root.get(), QString::fromUtf8(given), SnackKind::info, 150);
        EXPECT_EQ(shownText(), QString::fromUtf8(shown)) << given;
    }

    // The last message stays 150 ms; the other 2000 ms are slack for slow machines, and the wait
    // ends as soon as the bar is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentSnackBar(root.get()) == nullptr; }, 150 + 2000));
}

TEST_F(Feedback, NewSnackBarReplacesTheShownOne) {
    // At 10000 ms this message would outlast the 2150 ms wait at the end, so it has to be removed
    // by the second one and not by its own timer.
    showSnackBar(root.get(), "Primero", SnackKind::info, 10000);
    showSnackBar(root.get(), "Segundo", SnackKind::success, 150);
    EXPECT_EQ(shownText(), "Segundo");
    QApplication::processEvents();
    int visible = 0;
    // Looks only at the direct children of the window, so that a bar is counted once and not again
    // through widgets nested inside it.
    for (QWidget* w : root->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w->findChild<QLabel*>("bkSnackBarText")) ++visible;
    EXPECT_EQ(visible, 1);
    // The replaced long message does not linger once the short one has gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentSnackBar(root.get()) == nullptr; }, 150 + 2000));
}

// A message sent from inside a dialog lands on the main window, so it stays
// after the dialog closes.
TEST_F(Feedback, SnackBarFromADialogShowsOnTheMainWindow) {
    auto* dialog = new QDialog(root.get());
    auto* button = new QPushButton("Guardar", dialog);
    (new QVBoxLayout(dialog))->addWidget(button);
    // Shown without being modal; a modal dialog would receive the message itself, as the next test
    // checks.
    dialog->show();
    showSnackBar(button, "Guardado", SnackKind::success, 5000);
    // Deleting the dialog also deletes its children, so the bar can only survive if it belongs to
    // the main window.
    delete dialog;
    ASSERT_NE(currentSnackBar(root.get()), nullptr);
    EXPECT_EQ(currentSnackBar(root.get())->parentWidget(), root.get());
    EXPECT_EQ(shownText(), "Guardado");
}

// While a modal dialog is in front, a message raised anywhere shows on it,
// not behind it; when the dialog closes the message moves to the window
// behind, still counted once.
TEST_F(Feedback, SnackBarShowsOnTheModalDialogInFrontAndOutlivesIt) {
    auto* dialog = new QDialog(root.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(420, 300);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // The message is raised on the main window on purpose: the modal dialog in front must still be
    // the one to show it.
    showSnackBar(root.get(), "Para emitir Facturas ARCA debes activar la Facturación Electrónica.", SnackKind::error,
                 5000);
    QWidget* bar = currentSnackBar(dialog);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), dialog);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LE(bar->geometry().right(), dialog->width());

    dialog->accept();
    // The dialog deletes itself only after it has closed, so the move to the main window is waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentSnackBar(root.get()) != nullptr; }, 2000));
    EXPECT_EQ(currentSnackBar(root.get())->parentWidget(), root.get());
    EXPECT_TRUE(shownText().startsWith("Para emitir Facturas ARCA"));
    EXPECT_EQ(test::shownSnacks().size(), 1);
}

TEST_F(Feedback, SnackBarColoursByKind) {
    // The hue comes as a fraction of the colour circle, so multiplying by 360 gives degrees: green
    // may lie from 100 to 140, and orange below from 18 to 42.
    EXPECT_NEAR(snackBarColor(SnackKind::success).hslHueF() * 360, 120, 20);
    const float red = snackBarColor(SnackKind::error).hslHueF() * 360;
    // Red sits where the circle wraps round, so 355 and 5 degrees are both red; one range around 0
    // would refuse the first.
    EXPECT_TRUE(red < 10 || red > 350) << red;
    EXPECT_NEAR(snackBarColor(SnackKind::warning).hslHueF() * 360, 30, 12);

    showSnackBar(root.get(), "Atención", SnackKind::warning, 2000);
    QWidget* bar = currentSnackBar(root.get());
    ASSERT_NE(bar, nullptr);
    const QImage picture = bar->grab().toImage();
    // Samples a point 6 pixels in from the right edge at half height, where the plain background
    // is expected.
    EXPECT_EQ(QColor(picture.pixel(picture.width() - 6, picture.height() / 2)).rgb(),
              snackBarColor(SnackKind::warning).rgb());
}

TEST_F(Feedback, PermissionDialogShowsTitleBodyAndClosesOnEntendido) {
    const QString body =
        "Tu usuario no tiene el permiso \"Abrir, cerrar y retirar fondos\".\n\nSolicitale a un administrador "
        "que te lo asigne.";
    // This pointer turns null when the dialog is deleted, so the checks after the click never
    // touch a destroyed object.
    QPointer<QDialog> dialog = showPermissionDenied(root.get(), body);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Permiso requerido");

    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Permiso requerido"));
    EXPECT_TRUE(texts.contains(body));
    auto* lock = dialog->findChild<QLabel*>("bkPermissionLock");
    ASSERT_NE(lock, nullptr);
    ASSERT_FALSE(lock->pixmap().isNull());
    // The lock is drawn in red.
    const QImage lockImage = lock->pixmap().toImage();
    int redPixels = 0;
    for (int y = 0; y < lockImage.height(); ++y)
        for (int x = 0; x < lockImage.width(); ++x) {
            const QColor c = lockImage.pixelColor(x, y);
            // Counts only nearly opaque, strongly red pixels: red 220 with green 40 counts, while
            // white fails on its green and faint edge pixels fail on their alpha.
            if (c.alpha() > 200 && c.red() > 200 && c.green() < 100) ++redPixels;
        }
    EXPECT_GT(redPixels, 20);

    const auto buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), "Entendido");
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    // Right after the click the dialog may be gone already or only hidden; the null test must come
    // first.
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 1000));
}

}  // namespace

namespace {

// A name typed by a user or sent by a server shows as typed, never as markup.
TEST_F(Feedback, DangerConfirmationShowsNamesAsPlainText) {
    const QString text = QStringLiteral("¿Eliminar a \"<b>Ana</b> <img src=x>\"?");
    // The dialog is already open when this call returns, before the task is awaited. The "ask"
    // argument is the stem of the inner names, hence "askText" below.
    auto asking = confirmDanger(root.get(), QStringLiteral("askDialog"), QStringLiteral("ask"),
                                QStringLiteral("Eliminar"), text, QStringLiteral("Eliminar"), 420);
    auto* dialog = root->findChild<QDialog*>("askDialog");
    ASSERT_NE(dialog, nullptr);
    auto* label = dialog->findChild<QLabel*>("askText");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The answer must be given before the await, which would otherwise wait for a click that
    // nobody makes.
    dialog->reject();
    EXPECT_FALSE(test::await(std::move(asking)));
}

}  // namespace
