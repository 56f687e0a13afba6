#pragma once

// The catalogue's names and barcodes lower-cased once per reading, with the
// look-ups that let the two line matchers skip most products without
// comparing texts.

#include <QHash>
#include <QString>
#include <vector>

#include "data/product.h"

namespace bk::suppliers::reading {

// Parts between single blanks with at least 3 characters, each once.
std::vector<QString> matchWords(const QString& lowerText);

// A bit per character and per pair of neighbouring characters (hashed): a
// text can only contain another when it holds every bit of the other's
// signature.
struct TextSignature {
    quint64 chars = 0;
    quint64 pairs = 0;
};
TextSignature textSignature(const QString& text);
inline bool mayContain(const TextSignature& haystack, const TextSignature& needle) {
    return (needle.chars & ~haystack.chars) == 0 && (needle.pairs & ~haystack.pairs) == 0;
}

struct MatchWord {
    QString text;
    size_t hash = 0;
};
std::vector<MatchWord> hashedMatchWords(const QString& lowerText);
inline quint64 wordBit(const MatchWord& word) { return quint64(1) << (word.hash % 64); }

struct ProductKeys {
    QString lowerName;         // as stored, lower-cased
    QString lowerTrimmedName;  // trimmed too
    QString lowerBarcode;
    std::vector<MatchWord> words;  // of lowerName
    quint64 wordBits = 0;          // wordBit of each word
    TextSignature nameSignature;
    TextSignature trimmedNameSignature;
    // Names this short would be found inside nearly any line.
    bool containable = false;
};

class ProductMatchIndex {
public:
    // Keeps a reference to `products`: they must outlive the index.
    explicit ProductMatchIndex(const std::vector<data::Product>& products);

    const std::vector<data::Product>& products() const { return products_; }
    const std::vector<ProductKeys>& keys() const { return keys_; }
    bool empty() const { return keys_.empty(); }

    // The first product, in list order, whose lower-cased barcode is that
    // text, or -1.
    int firstWithBarcode(const QString& lowerBarcode) const { return firstByBarcode_.value(lowerBarcode, -1); }
    // The first product whose lower-cased barcode (non-empty) occurs inside
    // `lowerText`, or -1.
    int firstBarcodeInside(const QString& lowerText) const;
    int firstWithName(const QString& lowerName) const { return firstByName_.value(lowerName, -1); }
    int firstWithTrimmedName(const QString& lowerTrimmedName) const {
        return firstByTrimmedName_.value(lowerTrimmedName, -1);
    }

private:
    const std::vector<data::Product>& products_;
    std::vector<ProductKeys> keys_;
    QHash<QString, int> firstByBarcode_;
    QHash<QString, int> firstByName_;
    QHash<QString, int> firstByTrimmedName_;
    std::vector<qsizetype> barcodeLengths_;  // ascending, distinct
};

}  // namespace bk::suppliers::reading
