#pragma once

#include <QString>
#include <initializer_list>

// Texts for the windows: resource strings by RS id, and numbers as the user's locale writes them.

// The text of an RS id in the current language.
QString RsText(int aId);
// The text of an RS id with its placeholders ("%s", "%d") filled in order.
QString RsFormat(int aId, std::initializer_list<QString> aArgs);
// A number rounded to at most aDecimals decimals, without trailing zeros, with the locale's
// decimal separator and no digit grouping: 2.5, 160, 6.25.
QString DecimalText(double aValue, int aDecimals);
