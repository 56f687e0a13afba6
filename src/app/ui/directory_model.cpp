/*
 * Keeps ids, names and folded search keys in parallel lists, one slot per record, plus the
 * positions that pass the search. A view's row is an index into those positions, so reads go
 * through recordIndex(). New records or a new search rebuild them inside a model reset; a new
 * selection just repaints.
 */
#include "app/ui/directory_model.h"

#include "platform/core/text_folding.h"

namespace bk::app::ui {

void DirectoryListModel::setEntries(const std::vector<Entry>& entries) {
    ids_.clear();
    displayNames_.clear();
    names_.clear();
    documents_.clear();
    ids_.reserve(entries.size());
    displayNames_.reserve(entries.size());
    names_.reserve(entries.size());
    documents_.reserve(entries.size());
    for (const auto& e : entries) {
        ids_.push_back(e.id);
        displayNames_.push_back(e.name);
        names_.push_back(foldForSearch(e.name));
        documents_.push_back(foldForSearch(e.document));
    }
    refilter();
}

void DirectoryListModel::setSearch(const QString& text) {
    const QString folded = foldForSearch(text);
    // Text that folds to the same key skips the reset.
    if (folded == search_) return;
    beginResetModel();
    search_ = folded;
    refilter();
    endResetModel();
}

// The set is borrowed: it must stay alive while set here, and changing its contents needs another
// call to repaint.
void DirectoryListModel::setSelection(const QSet<int64_t>* selected, bool selectionMode, bool canManage) {
    selected_ = selected;
    selectionMode_ = selectionMode;
    canManage_ = canManage;
    if (!visible_.empty()) emit dataChanged(index(0), index(int(visible_.size()) - 1));
}

void DirectoryListModel::refilter() {
    visible_.clear();
    visible_.reserve(ids_.size());
    // If records 0 and 2 of three match, `visible_` is {0, 2} and row 1 shows record 2.
    for (size_t i = 0; i < ids_.size(); ++i)
        if (search_.isEmpty() || names_[i].contains(search_) || documents_[i].contains(search_))
            visible_.push_back(int(i));
}

int DirectoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant DirectoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const size_t i = recordIndex(index.row());
    if (role == Qt::DisplayRole) return displayNames_[i];
    if (role == Qt::UserRole) return QVariant::fromValue<qlonglong>(ids_[i]);
    return {};
}

std::vector<int64_t> DirectoryListModel::visibleIds() const {
    std::vector<int64_t> ids;
    ids.reserve(visible_.size());
    for (int i : visible_) ids.push_back(ids_[size_t(i)]);
    return ids;
}

}  // namespace bk::app::ui
