#pragma once

// A buyer's tax id as the tax agency reads it: its ASCII digits only. A CUIT
// or CUIL is the 11-digit document, whose last digit checks the other ten.

#include <QString>
#include <optional>

namespace bk::data {

// The text with every decimal digit of another script (full-width, Arabic-
// Indic...) written as its ASCII digit; every other character stays.
QString withAsciiDigits(const QString& text);

// Whether the text holds a decimal digit that is not ASCII.
bool hasForeignDigits(const QString& text);

// The ASCII digits of the text, in order.
QString asciiDigitsOf(const QString& text);

// Whether an 11-digit CUIT or CUIL (ASCII digits only) carries the check
// digit its first ten give (mod 11, weights 5432765432).
bool hasValidCheckDigit(const QString& elevenDigits);

// The warning a typed "DNI o CUIT" shows under its field: an 11-digit
// document whose check digit is wrong. None otherwise; it never stops a save.
std::optional<QString> typedTaxIdWarning(const QString& typed);

}  // namespace bk::data
