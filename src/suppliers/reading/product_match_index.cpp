/*
 * Prepares the catalogue for matching invoice lines: each product gets lower-cased keys, words and
 * bit signatures, and hash tables lead from a name or barcode to its position in the product list.
 * The bits can only rule a product out, since different characters or words may share a bit, so a
 * hit still needs a text comparison. Where products share a key, the earliest in the list wins.
 */
#include "suppliers/reading/product_match_index.h"

#include <algorithm>

#include "suppliers/reading/invoice_types.h"

namespace bk::suppliers::reading {

std::vector<QString> matchWords(const QString& lowerText) {
    std::vector<QString> words;
    for (const QString& part : lowerText.split(QLatin1Char(' '))) {
        // Consecutive blanks split into empty parts, which this length test drops as well.
        if (part.size() < 3) continue;
        if (std::find(words.begin(), words.end(), part) == words.end()) words.push_back(part);
    }
    return words;
}

std::vector<MatchWord> hashedMatchWords(const QString& lowerText) {
    std::vector<MatchWord> words;
    for (QString& word : matchWords(lowerText)) {
        // No seed is passed, so equal words hash alike in a product's name and in a text compared
        // with it.
        const size_t hash = qHash(word);
        words.push_back({std::move(word), hash});
    }
    return words;
}

TextSignature textSignature(const QString& text) {
    TextSignature signature;
    quint32 previous = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const quint32 c = text.at(i).unicode();
        // The multiplication wraps at 32 bits and the shift keeps the top 6, giving a bit position
        // from 0 to 63.
        signature.chars |= quint64(1) << ((c * 2654435761u) >> 26);
        if (i > 0) signature.pairs |= quint64(1) << ((((previous << 16) | c) * 2246822519u) >> 26);
        previous = c;
    }
    return signature;
}

ProductMatchIndex::ProductMatchIndex(const std::vector<data::Product>& products) : products_(products) {
    keys_.reserve(products.size());
    for (int i = 0; i < int(products.size()); ++i) {
        const data::Product& product = products[size_t(i)];
        ProductKeys keys;
        keys.lowerName = product.name.toLower();
        keys.lowerTrimmedName = trimBlanks(keys.lowerName);
        keys.lowerBarcode = product.barcode.toLower();
        keys.words = hashedMatchWords(keys.lowerName);
        for (const MatchWord& word : keys.words) keys.wordBits |= wordBit(word);
        keys.nameSignature = textSignature(keys.lowerName);
        keys.trimmedNameSignature = textSignature(keys.lowerTrimmedName);
        keys.containable = keys.lowerTrimmedName.size() >= 3;
        if (!keys.lowerBarcode.isEmpty()) {
            // Inserting only when absent keeps the lowest position; a plain insert would replace
            // it with the later product's.
            if (!firstByBarcode_.contains(keys.lowerBarcode)) firstByBarcode_.insert(keys.lowerBarcode, i);
            barcodeLengths_.push_back(keys.lowerBarcode.size());
        }
        if (!firstByName_.contains(keys.lowerName)) firstByName_.insert(keys.lowerName, i);
        if (!firstByTrimmedName_.contains(keys.lowerTrimmedName)) firstByTrimmedName_.insert(keys.lowerTrimmedName, i);
        keys_.push_back(std::move(keys));
    }
    std::sort(barcodeLengths_.begin(), barcodeLengths_.end());
    barcodeLengths_.erase(std::unique(barcodeLengths_.begin(), barcodeLengths_.end()), barcodeLengths_.end());
}

int ProductMatchIndex::firstBarcodeInside(const QString& lowerText) const {
    int first = -1;
    for (const qsizetype length : barcodeLengths_) {
        // Lengths ascend, so the remaining ones are too long as well.
        if (length > lowerText.size()) break;
        for (qsizetype start = 0; start + length <= lowerText.size(); ++start) {
            const auto found = firstByBarcode_.constFind(QStringView(lowerText).mid(start, length).toString());
            // A longer barcode may belong to an earlier product, so the search goes on after a hit
            // and keeps the lowest position.
            if (found != firstByBarcode_.cend() && (first < 0 || *found < first)) first = *found;
        }
    }
    return first;
}

}  // namespace bk::suppliers::reading
