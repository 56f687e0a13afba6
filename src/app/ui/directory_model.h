#pragma once

// The list under a directory screen (clients, suppliers): the records in
// their order, those whose name or document holds the search text, both
// folded (foldForSearch: no case, no accents), and the selection the cards
// paint.

#include <QAbstractListModel>
#include <QSet>
#include <vector>

namespace bk::app::ui {

class DirectoryListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The text as typed: folded, never trimmed.
    void setSearch(const QString& text);
    void setSelection(const QSet<int64_t>* selected, bool selectionMode, bool canManage);

    int rowCount(const QModelIndex& parent = {}) const override;
    // The name as display text, the id as the user role.
    QVariant data(const QModelIndex& index, int role) const override;
    size_t totalCount() const { return ids_.size(); }
    std::vector<int64_t> visibleIds() const;

    bool selectionMode() const { return selectionMode_; }
    bool canManage() const { return canManage_; }
    bool isSelected(int64_t id) const { return selected_ && selected_->contains(id); }

protected:
    struct Entry {
        int64_t id;
        QString name;
        QString document;
    };
    // Replaces the keys, inside a model reset.
    void setEntries(const std::vector<Entry>& entries);
    size_t recordIndex(int row) const { return size_t(visible_[size_t(row)]); }

private:
    void refilter();

    std::vector<int64_t> ids_;
    std::vector<QString> displayNames_;
    std::vector<QString> names_;      // folded
    std::vector<QString> documents_;  // folded
    std::vector<int> visible_;
    QString search_;
    const QSet<int64_t>* selected_ = nullptr;
    bool selectionMode_ = false;
    bool canManage_ = false;
};

// The same over records that carry `id`, `name` and `documentNumber`.
template <class Record>
class RecordDirectoryModel : public DirectoryListModel {
public:
    using DirectoryListModel::DirectoryListModel;

    void setRecords(std::vector<Record> records) {
        beginResetModel();
        records_ = std::move(records);
        std::vector<Entry> entries;
        entries.reserve(records_.size());
        for (const auto& r : records_) entries.push_back({r.id, r.name, r.documentNumber});
        setEntries(entries);
        endResetModel();
    }
    const Record& recordAt(int row) const { return records_[recordIndex(row)]; }

private:
    std::vector<Record> records_;
};

}  // namespace bk::app::ui
