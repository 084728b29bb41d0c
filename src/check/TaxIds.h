#pragma once
#include <QString>

namespace rek2::check {

// Check digits of the Slovenian personal identifiers on a return's lines.
//
// Tax number: 8 digits, the first not 0; weights 8, 7, 6, 5, 4, 3, 2 on the first seven
// digits, r = 11 - (sum mod 11); the eighth digit is r, or 0 when r is 10; r = 11 is no
// valid number.
bool validTaxNumber(const QString& text);

// EMŠO (the personal registration number): 13 digits; weights 7, 6, 5, 4, 3, 2, 7, 6, 5, 4,
// 3, 2 on the first twelve, m = 11 - (sum mod 11); the thirteenth digit is m, or 0 when m is
// 11; m = 10 is no valid number.
bool validEmso(const QString& text);

// Thirteen digits and nothing else: what an identification number holding an EMŠO looks like.
bool looksLikeEmso(const QString& text);

} // namespace rek2::check
