#pragma once
// The user's regional formats, read once from the C library's locale and
// passed to every function that writes a regional date, time or number.

#include <QDateTime>
#include <QString>

namespace halvex {

struct Regional {
  QString shortDateFormat = "%m/%d/%y";  // strftime form of the short date
  QString longTimeFormat = "%H:%M:%S";   // strftime form of the long time
  QChar dateSeparator = u'/';
  QChar timeSeparator = u':';
  QChar decimalSeparator = u'.';
  QString groupSeparator;  // empty: no grouping
  QByteArray grouping;     // localeconv() grouping bytes

  // The formats of the locale in force for LC_TIME and LC_NUMERIC.
  static Regional FromCLocale();
};

QString FormatShortDate(const QDateTime& when, const Regional& regional);
QString FormatLongTime(const QDateTime& when, const Regional& regional);

// "dd/mm/yy HH:mm:ss" with the regional separators.
QString FormatLogStamp(const QDateTime& when, const Regional& regional);

// Exactly `decimals` digits after the regional decimal separator, a 0 before
// it below 1, the integral part grouped as the locale says, "-" for negatives.
QString FormatFixed(double value, int decimals, const Regional& regional);

}  // namespace halvex
