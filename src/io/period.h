#pragma once
// What the columns of a table made from meter readings are.

namespace tuq {

// Month: one "MM-YYYY" column per calendar month. HourOfDay: "00".."23", a day's mean shape.
// TypicalDays: the hours of each typical day (season and weekday / weekend).
enum class Period { Month, HourOfDay, TypicalDays };

}  // namespace tuq
