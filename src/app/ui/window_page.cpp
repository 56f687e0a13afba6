#include "app/ui/window_page.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/form_field.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"

namespace bk::app::ui {

WindowPage::WindowPage(const QString& objectName, QWidget* parent, bool elidedTitle)
    : QFrame(parent), elidedTitle_(elidedTitle) {
    setObjectName(objectName);
    setProperty(kRoleProperty, QStringLiteral("page"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new QFrame;
    bar_->setObjectName(objectName + QStringLiteral("Bar"));
    bar_->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(6);
    auto* back = new QToolButton;
    back->setObjectName(objectName + QStringLiteral("Back"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setIconSize(QSize(24, 24));
    setThemedIcon(back, QStringLiteral("arrow_back"), QStringLiteral("titleBarIcon"), 24);
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    row->addWidget(back);
    title_ = elidedTitle ? new ElidedLabel : plainLabel();
    title_->setObjectName(objectName + QStringLiteral("Title"));
    title_->setProperty(kRoleProperty, QStringLiteral("title"));
    row->addWidget(title_, 1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    row->addLayout(actions_);
    column->addWidget(bar_);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addLayout(body_, 1);
}

void WindowPage::setTitle(const QString& title) {
    if (elidedTitle_) static_cast<ElidedLabel*>(title_)->setFullText(title);
    else title_->setText(title);
}

bool WindowPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QFrame::eventFilter(watched, event);
}

void WindowPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void WindowPage::closeEvent(QCloseEvent* event) {
    QFrame::closeEvent(event);
    if (event->isAccepted()) emit pageClosed();
}

void pushPage(WindowPage* page, QWidget* from) {
    showOverWindow(page, from);
    page->setFocus();
}

}  // namespace bk::app::ui
