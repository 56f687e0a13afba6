/*
 * Provides the frame of a full-window page: a title bar with a back button, a title and room for
 * actions, above a body that derived pages fill. The back button and Escape both go through
 * close(), so closeEvent is the single place where pageClosed is emitted.
 */
#include "clients/ui/client_pages.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/window_page.h"
#include "app/ui/form_field.h"
#include "app/ui/theme_style.h"

namespace bk::clients::ui {

using app::ui::kRoleProperty;

ClientPage::ClientPage(const QString& objectName, QWidget* parent) : QFrame(parent) {
    setObjectName(objectName);
    setProperty(kRoleProperty, QStringLiteral("page"));
    // Closing also destroys the page, so whoever keeps a pointer to it needs a QPointer or must
    // drop it on pageClosed.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QFrame;
    bar->setObjectName(objectName + QStringLiteral("Bar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(6);
    auto* back = new QToolButton;
    back->setObjectName(objectName + QStringLiteral("Back"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setIconSize(QSize(24, 24));
    app::ui::setThemedIcon(back, QStringLiteral("arrow_back"), QStringLiteral("titleBarIcon"), 24);
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    row->addWidget(back);
    title_ = new QLabel;
    title_->setObjectName(objectName + QStringLiteral("Title"));
    title_->setProperty(kRoleProperty, QStringLiteral("title"));
    row->addWidget(title_, 1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    row->addLayout(actions_);
    column->addWidget(bar);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addLayout(body_, 1);
}

bool ClientPage::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the page covering its parent when the parent's resize event arrives here. The event is
    // only observed and still reaches the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QFrame::eventFilter(watched, event);
}

void ClientPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ClientPage::closeEvent(QCloseEvent* event) {
    QFrame::closeEvent(event);
    // A refused close emits nothing. Qt deletes the page only after this handler, so listeners can
    // still use it.
    if (event->isAccepted()) emit pageClosed();
}

void pushPage(ClientPage* page, QWidget* from) { app::ui::showOverWindow(page, from); }

}  // namespace bk::clients::ui
