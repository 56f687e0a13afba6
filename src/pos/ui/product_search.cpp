#include "pos/ui/product_search.h"

#include <cmath>

namespace bk::pos::ui {

namespace {
const QChar kFieldSeparator(0x1F);
}

void ProductSearchIndex::load(std::vector<data::Product> products) {
    products_ = std::move(products);
    haystacks_.clear();
    haystacks_.reserve(products_.size());
    byBarcode_.clear();
    byVariantSku_.clear();
    for (int i = 0; i < int(products_.size()); ++i) {
        const data::Product& p = products_[size_t(i)];
        QString h = p.name.toLower();
        h += kFieldSeparator;
        h += p.barcode.toLower();
        h += kFieldSeparator;
        h += p.category.value_or(QString()).toLower();
        const QString barcode = p.barcode.toLower();
        if (!byBarcode_.contains(barcode)) byBarcode_.insert(barcode, i);
        if (p.hasVariants && p.variants) {
            for (int v = 0; v < int(p.variants->size()); ++v) {
                const auto& variant = (*p.variants)[size_t(v)];
                h += kFieldSeparator;
                h += variant.sku.toLower();
                h += kFieldSeparator;
                h += variant.name.toLower();
                const QString sku = variant.sku.toLower();
                if (!byVariantSku_.contains(sku)) byVariantSku_.insert(sku, ScanHit{i, v});
            }
        }
        haystacks_.push_back(std::move(h));
    }
}

std::vector<int> ProductSearchIndex::search(const QString& typed) const {
    std::vector<int> out;
    if (typed.isEmpty()) return out;
    const QString t = typed.toLower();
    for (int i = 0; i < int(haystacks_.size()); ++i)
        if (haystacks_[size_t(i)].contains(t)) out.push_back(i);
    return out;
}

std::optional<ProductSearchIndex::ScanHit> ProductSearchIndex::scan(const QString& code) const {
    const QString t = code.trimmed().toLower();
    if (t.isEmpty()) return std::nullopt;
    if (auto it = byBarcode_.constFind(t); it != byBarcode_.constEnd()) return ScanHit{*it, std::nullopt};
    if (auto it = byVariantSku_.constFind(t); it != byVariantSku_.constEnd()) return *it;
    return std::nullopt;
}

ProductSuggestionModel::ProductSuggestionModel(const ProductSearchIndex& index, QObject* parent)
    : QAbstractListModel(parent), index_(index) {}

void ProductSuggestionModel::setMatches(std::vector<int> matches) {
    beginResetModel();
    matches_ = std::move(matches);
    endResetModel();
}

int ProductSuggestionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(matches_.size());
}

QVariant ProductSuggestionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(matches_.size())) return {};
    const data::Product& p = index_.products()[size_t(matches_[size_t(index.row())])];
    switch (role) {
    case Qt::DisplayRole:
        return p.name;
    case SubtitleRole:
        return suggestionSubtitle(p);
    case Qt::ToolTipRole:
        return suggestionSubtitle(p);
    case ProductIndexRole:
        return matches_[size_t(index.row())];
    default:
        return {};
    }
}

QString plainNumber(double value) {
    QString s = QString::number(value, 'g', 17);
    // Shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            s = candidate;
            break;
        }
    }
    if (s.contains(QLatin1Char('e'))) s = QString::number(value, 'f', 1);
    if (!s.contains(QLatin1Char('.'))) s += QStringLiteral(".0");
    return s;
}

QString wholeOr3Decimals(double value) {
    if (value == std::floor(value)) return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 3);
}

QString wholeOr1Decimal(double value) {
    if (value == std::floor(value)) return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 1);
}

QString suggestionSubtitle(const data::Product& p) {
    QString s = QStringLiteral("SKU: ") + p.barcode + QStringLiteral(" | Categ: ") +
                p.category.value_or(QStringLiteral("Sin categ")) + QStringLiteral(" | Stock: ") +
                wholeOr1Decimal(p.effectiveStock()) + QStringLiteral(" | Precio: $") + plainNumber(p.price);
    if (p.hasVariants)
        s += QStringLiteral(" • [") + QString::number(p.variants ? p.variants->size() : 0) +
             QStringLiteral(" variantes]");
    return s;
}

}  // namespace bk::pos::ui

#include "moc_product_search.cpp"
