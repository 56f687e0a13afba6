#pragma once

// The two editors of permission codes: PermissionEditor edits a role's set
// of codes; UserPermissionEditor edits a user's extras and denies over the
// codes of the user's role.

#include <QFrame>
#include <QSet>
#include <QString>
#include <functional>
#include <map>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bk::settings::ui {

class PermissionEditor : public QWidget {
public:
    PermissionEditor(const QSet<QString>& codes, std::function<void(const QSet<QString>&)> onChange, bool readOnly,
                     QWidget* parent = nullptr);
    // Shows another set (the dialog redraws after a change).
    void setCodes(const QSet<QString>& codes);
    QCheckBox* row(const QString& code) const;

private:
    QSet<QString> codes_;
    std::function<void(const QSet<QString>&)> onChange_;
    std::map<QString, QCheckBox*> rows_;
};

// One code's three states: granted (an extra), revoked (a denial) or
// inherited from the role.
class PermissionStateRow : public QFrame {
public:
    enum class State { inherited, revoked, granted };
    PermissionStateRow(const QString& code, const QString& label, bool inRole, QWidget* parent);
    State state() const { return state_; }
    void setState(State state);
    void setEditable(bool editable);
    // Whether the role grants the code (" • en el rol" after it).
    void setInRole(bool inRole);
    std::function<void(State)> onTap;
    static State next(State state);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QString code_;
    QLabel* box_;
    QLabel* subtitle_;
    State state_ = State::inherited;
    bool editable_ = true;
};

class UserPermissionEditor : public QWidget {
public:
    using Change = std::function<void(const QSet<QString>& extras, const QSet<QString>& denies)>;
    UserPermissionEditor(const QSet<QString>& base, const QSet<QString>& extras, const QSet<QString>& denies,
                         Change onChange, bool editable, QWidget* parent = nullptr);
    void setValues(const QSet<QString>& base, const QSet<QString>& extras, const QSet<QString>& denies);
    PermissionStateRow* row(const QString& code) const;

private:
    void refresh();

    QSet<QString> base_, extras_, denies_;
    Change onChange_;
    bool editable_;
    QLabel* count_ = nullptr;
    QPushButton* reset_ = nullptr;
    std::map<QString, PermissionStateRow*> rows_;
};

}  // namespace bk::settings::ui
