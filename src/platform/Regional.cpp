#include "platform/Regional.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <ctime>

namespace halvex {
namespace {

// The first character of a format that is neither a conversion nor a letter
// or digit is the separator the user sees between its fields.
QChar FirstSeparator(const QString& format, QChar fallback) {
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == u'%') {
      ++i;
      // Skip flags and modifiers such as %-d, %Ey or %Od.
      while (i < format.size() && !format[i].isLetter()) ++i;
      if (i < format.size() && (format[i] == u'E' || format[i] == u'O')) ++i;
      continue;
    }
    if (!c.isLetterOrNumber() && !c.isSpace()) return c;
  }
  return fallback;
}

QString Strftime(const QDateTime& when, const QString& format) {
  const QDate d = when.date();
  const QTime t = when.time();
  std::tm tm{};
  tm.tm_year = d.year() - 1900;
  tm.tm_mon = d.month() - 1;
  tm.tm_mday = d.day();
  tm.tm_hour = t.hour();
  tm.tm_min = t.minute();
  tm.tm_sec = t.second();
  tm.tm_wday = d.dayOfWeek() % 7;
  tm.tm_yday = d.dayOfYear() - 1;
  tm.tm_isdst = -1;
  char buffer[256];
  const QByteArray fmt = format.toLocal8Bit();
  const std::size_t n = std::strftime(buffer, sizeof buffer, fmt.constData(), &tm);
  return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
}

QString TwoDigits(int v) { return QString::number(v % 100).rightJustified(2, u'0'); }

}  // namespace

Regional Regional::FromCLocale() {
  Regional r;
  r.shortDateFormat = QString::fromLocal8Bit(nl_langinfo(D_FMT));
  r.longTimeFormat = QString::fromLocal8Bit(nl_langinfo(T_FMT));
  r.dateSeparator = FirstSeparator(r.shortDateFormat, u'/');
  r.timeSeparator = FirstSeparator(r.longTimeFormat, u':');
  const QString radix = QString::fromLocal8Bit(nl_langinfo(RADIXCHAR));
  r.decimalSeparator = radix.isEmpty() ? QChar(u'.') : radix[0];
  r.groupSeparator = QString::fromLocal8Bit(nl_langinfo(THOUSEP));
  const lconv* conv = localeconv();
  r.grouping = conv && conv->grouping ? QByteArray(conv->grouping) : QByteArray();
  return r;
}

QString FormatShortDate(const QDateTime& when, const Regional& regional) {
  return Strftime(when, regional.shortDateFormat);
}

QString FormatLongTime(const QDateTime& when, const Regional& regional) {
  return Strftime(when, regional.longTimeFormat);
}

QString FormatLogStamp(const QDateTime& when, const Regional& regional) {
  const QDate d = when.date();
  const QTime t = when.time();
  return TwoDigits(d.day()) + regional.dateSeparator + TwoDigits(d.month()) +
         regional.dateSeparator + TwoDigits(d.year()) + u' ' + TwoDigits(t.hour()) +
         regional.timeSeparator + TwoDigits(t.minute()) + regional.timeSeparator +
         TwoDigits(t.second());
}

QString FormatFixed(double value, int decimals, const Regional& regional) {
  if (!std::isfinite(value)) value = 0;
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::fixed, decimals);
  const QString plain = QString::fromLatin1(buffer, result.ptr - buffer);
  const qsizetype point = plain.indexOf(u'.');
  QString integral = point < 0 ? plain : plain.left(point);
  const QString fraction = point < 0 ? QString() : plain.mid(point + 1);

  // Grouping as localeconv() gives it: each byte is the size of the next
  // group from the right, the last one repeats, CHAR_MAX stops grouping.
  if (!regional.groupSeparator.isEmpty() && !regional.grouping.isEmpty()) {
    QString grouped;
    qsizetype remaining = integral.size();
    int gi = 0;
    int size = static_cast<unsigned char>(regional.grouping[0]);
    while (size > 0 && size != CHAR_MAX && remaining > size) {
      grouped.prepend(regional.groupSeparator + integral.mid(remaining - size, size));
      remaining -= size;
      if (gi + 1 < regional.grouping.size()) size = static_cast<unsigned char>(regional.grouping[++gi]);
    }
    integral = integral.left(remaining) + grouped;
  }

  // A value that rounds to zero is written without a sign.
  bool nonZero = false;
  for (QChar c : plain) nonZero = nonZero || (c >= u'1' && c <= u'9');
  const bool negative = value < 0 && nonZero;
  QString out = negative ? QStringLiteral("-") : QString();
  out += integral;
  if (decimals > 0) out += regional.decimalSeparator + fraction;
  return out;
}

}  // namespace halvex
