/*
 * Decides whether two names are near-duplicates by trying the cheap tests first: equal after
 * folding, then a plural ending, then an edit distance whose limit depends on the longer name.
 */
#include "inventory/similar_names.h"

#include <algorithm>
#include <vector>

#include "data/taxonomy_item.h"

namespace bk::inventory {

int levenshteinDistance(const QString& a, const QString& b) {
    if (a == b) return 0;
    if (a.isEmpty()) return int(b.size());
    if (b.isEmpty()) return int(a.size());
    const qsizetype m = b.size();
    // Two rows suffice: previous[j] is the distance from the characters of a handled so far to the
    // first j of b.
    std::vector<int> previous(size_t(m) + 1), current(size_t(m) + 1);
    for (qsizetype j = 0; j <= m; ++j) previous[size_t(j)] = int(j);
    for (qsizetype i = 0; i < a.size(); ++i) {
        current[0] = int(i) + 1;
        const QChar ca = a[i];
        for (qsizetype j = 0; j < m; ++j) {
            const int substitution = previous[size_t(j)] + (ca == b[j] ? 0 : 1);
            current[size_t(j) + 1] =
                std::min({previous[size_t(j) + 1] + 1, current[size_t(j)] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[size_t(m)];
}

bool isSimilarName(const QString& a, const QString& b) {
    const QString fa = data::normalizeTaxonomyName(a);
    const QString fb = data::normalizeTaxonomyName(b);
    if (fa == fb) return true;
    // Without this, an empty name would pass as one edit away from a one-letter name.
    if (fa.isEmpty() || fb.isEmpty()) return false;
    const QString s = QStringLiteral("s");
    const QString es = QStringLiteral("es");
    // The "es" ending needs its own test in short names: "ab" and "abes" are two edits apart, over
    // the limit of 1.
    if (fa + s == fb || fb + s == fa || fa + es == fb || fb + es == fa) return true;
    const int d = levenshteinDistance(fa, fb);
    const qsizetype n = std::max(fa.size(), fb.size());
    return n < 5 ? d <= 1 : d <= 2;
}

}  // namespace bk::inventory
