// Text from users and remote parties shows as typed: the shared pieces are
// plain by themselves, and the application's guard keeps any other label,
// tooltip or item tooltip plain unless the program asked for rich text.

#include <gtest/gtest.h>

#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/plain_text.h"
#include "app/ui/title_bar.h"
#include "app/ui/window_page.h"
#include "support/hostile_text.h"

using namespace bk;
using namespace bk::app::ui;

namespace {

void hover(QWidget* widget, QPoint at = QPoint(2, 2)) {
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

TEST(PlainText, ToolTipsShowAsTyped) {
    struct Case {
        QString text;
        bool unchanged;
    };
    const Case cases[] = {
        {"Yerba Mate 1 kg", true},
        {"Pan & manteca < 3 kg", true},
        {"<b>Oferta</b>", false},
        {"<img src=\"/etc/passwd\">Remera", false},
        // A name that copies the escaped form's wrapper still carries markup.
        {"<p style=\"white-space:pre-wrap\"><img src=\"/etc/passwd\"></p>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString tip = plainToolTip(c.text);
        EXPECT_EQ(tip == c.text, c.unchanged);
        EXPECT_TRUE(isPlainToolTip(tip));
        EXPECT_EQ(isPlainToolTip(c.text), c.unchanged);
        EXPECT_EQ(plainToolTip(tip), tip);  // escaping twice changes nothing
        QTextDocument shown;
        shown.setHtml(tip);
        if (!c.unchanged) {
            EXPECT_EQ(shown.toPlainText(), c.text);
        }
    }
}

// The watch is real: a label that shows rich text reads the file. It is
// marked as the program's own, so the guard an earlier test's theme left on
// the application keeps it rich too.
TEST(PlainText, ARichLabelReadsTheFileTheWatchSees) {
    test::HostileText hostile;
    ASSERT_TRUE(hostile.watching());
    QLabel label(hostile.name("Remera"));
    allowRichText(&label);
    label.show();
    (void)label.grab();
    EXPECT_TRUE(hostile.fileOpened());
}

TEST(PlainText, SharedPiecesArePlainWithoutTheGuard) {
    test::HostileText hostile;
    const QString name = hostile.name("Remera");
    QWidget window;
    window.resize(700, 500);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new ElidedLabel(name));
    column->addWidget(styledLabel(name));
    column->addWidget(mutedMessage(QStringLiteral("vacio"), name));
    column->addWidget(plainText(name, &window));
    QLabel* error = errorLine(&window, QStringLiteral("error"));
    setError(error, name);
    column->addWidget(error);
    FormField field = makeFormField(name, QStringLiteral("campo"), &window, name);
    column->addWidget(field.container);
    ModuleTitleBar bar = makeModuleTitleBar(name, QStringLiteral("home"), QStringLiteral("modulo"), &window);
    column->addWidget(bar.bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* page = new WindowPage(QStringLiteral("pagina"), nullptr, true);
    page->setTitle(name);
    showOverWindow(page, &window, QSize(700, 500));
    DialogParts parts = makeDialog(&window, QStringLiteral("dialogo"), name, 420);
    parts.body->addWidget(plainText(name, parts.dialog));
    parts.dialog->show();
    auto asked = confirmDanger(&window, QStringLiteral("borrar"), QStringLiteral("borrar"), name, name,
                               QStringLiteral("Eliminar"), 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<QDialog*>(QStringLiteral("borrar")) != nullptr; }));
    test::everyShownAsPlainText(hostile);
    EXPECT_EQ(parts.title->text(), name);
    window.findChild<QDialog*>(QStringLiteral("borrar"))->reject();
}

TEST(PlainText, TheGuardKeepsOtherLabelsAndTooltipsPlain) {
    installPlainTextGuard();
    test::HostileText hostile;
    const QString name = hostile.name("Remera");
    QWidget window;
    window.resize(500, 400);
    auto* column = new QVBoxLayout(&window);
    auto* label = new QLabel(name);  // a screen that forgot the format
    column->addWidget(label);
    auto* own = new QLabel(QStringLiteral("<b>Total</b>"));
    allowRichText(own);
    column->addWidget(own);
    auto* tipped = new QWidget;
    tipped->setMinimumSize(40, 20);
    tipped->setToolTip(name);
    column->addWidget(tipped);
    auto* list = new QListWidget;
    auto* item = new QListWidgetItem(QStringLiteral("Remera"));
    item->setToolTip(name);
    list->addItem(item);
    column->addWidget(list);
    auto* tabs = new QTabBar;
    tabs->addTab(QStringLiteral("Remera"));
    tabs->setTabToolTip(0, name);
    column->addWidget(tabs);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), name);
    EXPECT_EQ(own->textFormat(), Qt::RichText);

    hover(tipped);
    EXPECT_EQ(QToolTip::text(), plainToolTip(name));
    QToolTip::hideText();
    hover(list->viewport(), list->visualItemRect(item).center());
    EXPECT_EQ(QToolTip::text(), plainToolTip(name));
    QToolTip::hideText();
    hover(tabs, tabs->tabRect(0).center());
    EXPECT_EQ(QToolTip::text(), plainToolTip(name));
    QToolTip::hideText();
    (void)window.grab();
    EXPECT_FALSE(hostile.fileOpened());

    // The program's own markup in a tooltip it opted in stays markup.
    tipped->setToolTip(QStringLiteral("<b>Atajo</b>"));
    allowRichToolTip(tipped);
    hover(tipped);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("<b>Atajo</b>"));
    QToolTip::hideText();
}

}  // namespace
