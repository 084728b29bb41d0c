/*
 * Checks the check digits of the Slovenian tax number and EMŠO with weighted sums mod 11. Both
 * first pass the shared digits-and-length test, which looksLikeEmso uses on its own.
 */
#include "check/TaxIds.h"

namespace rek2::check {

namespace {

bool allDigits(const QString& text, int length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Called only after allDigits has passed, so the result is always 0 to 9.
int digit(const QString& text, int i) { return text.at(i).unicode() - u'0'; }

} // namespace

bool validTaxNumber(const QString& text)
{
    if (!allDigits(text, 8) || text.at(0) == u'0')
        return false;
    static const int weights[7] = {8, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += weights[i] * digit(text, i);
    // For example, 1234567 gives the sum 112 and 112 mod 11 = 2, so r = 9 and 12345679 passes.
    const int r = 11 - sum % 11;
    if (r == 11)
        return false;
    return digit(text, 7) == (r == 10 ? 0 : r);
}

bool looksLikeEmso(const QString& text) { return allDigits(text, 13); }

bool validEmso(const QString& text)
{
    if (!allDigits(text, 13))
        return false;
    static const int weights[12] = {7, 6, 5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += weights[i] * digit(text, i);
    const int m = 11 - sum % 11;
    if (m == 10)
        return false;
    return digit(text, 12) == (m == 11 ? 0 : m);
}

} // namespace rek2::check
