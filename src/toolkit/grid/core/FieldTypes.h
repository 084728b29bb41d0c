#pragma once
#include <QString>
#include <functional>

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// Progress of a long loop over records: called with the records done and the total;
// answering false cancels the loop.
using ProgressFn = std::function<bool(int done, int total)>;

// The storage type of a grid field, finer than the dataset's kinds: the listings choose
// group fields, aggregates and the sentinels of total lines by it.
enum class FieldType { String, Memo, SmallInt, Integer, Float, Currency, Date, DateTime, Boolean, Other };

// The type of a dataset field: text fields are strings; numbers are integers when their
// display format shows no decimals and every value is whole, floats otherwise; dates are
// date-times when a value carries a time of day; other fields by their first value.
FieldType fieldTypeOf(const db::Dataset& ds, int fieldIndex);

bool isStringType(FieldType t);  // String, Memo
bool isIntegerType(FieldType t); // SmallInt, Integer
bool isFloatType(FieldType t);   // Float, Currency
bool isNumericType(FieldType t); // integers and floats

} // namespace rek2::toolkit
