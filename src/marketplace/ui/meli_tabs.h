/*
 * Declares a common base widget and four concrete tabs built on it. The base keeps the reference
 * to the screen, the page stack, the pull area and the column that holds the cards, while each
 * subclass supplies its own redraw and one method that builds a card widget from a single JSON
 * object. Public accessors hand out raw pointers to the buttons, so code outside a tab can reach
 * them without seeing how the tab is laid out.
 */
#pragma once

// The four tab views of the Mercado Libre screen. Each draws itself from the
// screen's state: `redraw(true)` rebuilds its cards, `redraw(false)` only
// follows the busy flags and the permission.

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace bk::app::ui {
class ButtonBusyIcon;
class FlowLayout;
}

namespace bk::marketplace::ui {

class MercadoLibreScreen;
class PullArea;

class MeliTabBase : public QWidget {
public:
    MeliTabBase(MercadoLibreScreen& screen, const QString& name);
    PullArea* area() const { return area_; }
    QStackedWidget* pages() const { return pages_; }
    // Pure virtual, so a new tab has to define it. A call from the base constructor would not
    // reach the subclass version, because the derived part does not exist yet at that point.
    virtual void redraw(bool data) = 0;

protected:
    // The progress page (0) or the list (1).
    void showList(bool list);
    void clearCards();
    void enableCardActions(bool enabled);
    QPushButton* cardAction(QPushButton* button);

    // Held by reference, so the screen must outlive the tab.
    MercadoLibreScreen& screen_;
    QStackedWidget* pages_ = nullptr;
    PullArea* area_ = nullptr;
    QWidget* cards_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    // An entry turns null when its button is destroyed, so code walking the list has to test each
    // one before use; plain pointers would dangle.
    QList<QPointer<QPushButton>> cardActions_;
};

class MeliSalesTab : public MeliTabBase {
public:
    explicit MeliSalesTab(MercadoLibreScreen& screen);
    void redraw(bool data) override;
    QPushButton* syncSalesButton() const { return syncSales_; }
    QPushButton* syncShipmentsButton() const { return syncShipments_; }
    QWidget* buttonRow() const { return buttonRow_; }

private:
    QWidget* orderCard(const QJsonObject& order);

    QWidget* buttonRow_ = nullptr;
    QPushButton* syncSales_ = nullptr;
    QPushButton* syncShipments_ = nullptr;
    app::ui::ButtonBusyIcon* syncSalesBusy_ = nullptr;
    QLabel* pending_ = nullptr;
};

class MeliQuestionsTab : public MeliTabBase {
public:
    explicit MeliQuestionsTab(MercadoLibreScreen& screen);
    void redraw(bool data) override;
    QPushButton* unansweredChip() const { return unanswered_; }
    QPushButton* allChip() const { return all_; }
    QPushButton* syncButton() const { return sync_; }

private:
    QWidget* questionCard(const QJsonObject& question);

    QPushButton* unanswered_ = nullptr;
    QPushButton* all_ = nullptr;
    QPushButton* sync_ = nullptr;
    app::ui::ButtonBusyIcon* syncBusy_ = nullptr;
};

class MeliListingsTab : public MeliTabBase {
public:
    explicit MeliListingsTab(MercadoLibreScreen& screen);
    void redraw(bool data) override;
    QPushButton* publishButton() const { return publish_; }
    QPushButton* refreshButton() const { return refresh_; }

private:
    QWidget* listingCard(const QJsonObject& listing);

    QPushButton* publish_ = nullptr;
    QPushButton* refresh_ = nullptr;
    app::ui::ButtonBusyIcon* refreshBusy_ = nullptr;
};

class MeliAccountsTab : public MeliTabBase {
public:
    explicit MeliAccountsTab(MercadoLibreScreen& screen);
    void redraw(bool data) override;
    // The link button; null without "marketplace.manage".
    QPushButton* linkButton() const { return link_; }

private:
    QWidget* accountCard(const QJsonObject& connection);

    // Null until assigned, and null again if the button is destroyed, so test the result of
    // linkButton() at each use.
    QPointer<QPushButton> link_;
};

}  // namespace bk::marketplace::ui
