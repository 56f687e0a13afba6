#pragma once

// A text field that offers known texts: while typing, the suggestions that
// contain the typed text (or, in comma mode, its last comma-separated part)
// open in a list under the field; a drop-down button lists them all.

#include <QStringList>
#include <QWidget>

class QAction;
class QCompleter;
class QLabel;
class QLineEdit;
class QStringListModel;
class QAbstractItemView;

namespace bk::catalog::ui {

class SuggestionTextField : public QWidget {
    Q_OBJECT
public:
    SuggestionTextField(const QString& label, const QString& objectName, bool commaMode = false,
                        QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QLabel* label() const { return label_; }
    bool commaMode() const { return comma_; }

    // Replaces the offered texts; an open list follows at the next keystroke.
    void setSuggestions(const QStringList& suggestions);
    const QStringList& suggestions() const { return all_; }

    // What the list under the field holds for a typed text.
    QStringList matches(const QString& text) const;
    // A choice from the list under the field, and from the drop-down menu.
    void chooseFromList(const QString& suggestion);
    void chooseFromMenu(const QString& suggestion);

    QAbstractItemView* popup() const;
    QAction* dropDown() const { return dropDown_; }

private:
    void typed(const QString& text);
    void openMenu();
    void refreshDropDown();

    QLabel* label_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QAction* dropDown_ = nullptr;
    QCompleter* completer_ = nullptr;
    QStringListModel* model_ = nullptr;
    QStringList all_;
    QStringList lower_;  // folded (foldForSearch)
    bool comma_ = false;
    bool hasDropDownIcon_ = false;
    bool iconHasOptions_ = false;
};

}  // namespace bk::catalog::ui
