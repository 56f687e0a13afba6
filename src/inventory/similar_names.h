#pragma once

// The one test for near-duplicate category, brand, attribute and tag names:
// the same name once folded, a plural of it, or a few typing slips apart.

#include <QString>

namespace bk::inventory {

// The least number of one-character insertions, deletions and substitutions
// that turn a into b; characters (UTF-16 units) compare exactly.
int levenshteinDistance(const QString& a, const QString& b);

// Symmetric. Names are folded first (trimmed, lower case, accents off); up to
// 4 characters one edit apart are similar, from 5 on two edits.
bool isSimilarName(const QString& a, const QString& b);

}  // namespace bk::inventory
