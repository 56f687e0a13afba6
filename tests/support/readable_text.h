#pragma once

// Readable QString values in failure messages, for every fixture that wants them.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
