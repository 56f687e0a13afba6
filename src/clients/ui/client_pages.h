#pragma once

// Pages of the clients module pushed over the whole window (the client
// form, the profile): a title bar with a back button over the page's body.
// A pushed page follows the window's size and deletes itself when closed.

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace bk::clients::ui {

class ClientPage : public QFrame {
    Q_OBJECT
public:
    explicit ClientPage(const QString& objectName, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QHBoxLayout* barActions() const { return actions_; }
    QVBoxLayout* body() const { return body_; }

signals:
    void pageClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

// Shows `page` over the whole window of `from` and focuses it.
void pushPage(ClientPage* page, QWidget* from);

}  // namespace bk::clients::ui
