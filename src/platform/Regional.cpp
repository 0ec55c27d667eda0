#include "platform/Regional.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <climits>
#include <cmath>
#include <ctime>

#include "platform/TextEncoding.h"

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
  // The C library works in the locale's character set, which under a
  // Latin-1 locale is not the UTF-8 that Qt takes for the local 8 bits.
  const QByteArray fmt = ToFileText(format);
  const std::size_t n = std::strftime(buffer, sizeof buffer, fmt.constData(), &tm);
  return FromFileText(QByteArray(buffer, static_cast<qsizetype>(n)));
}

QString TwoDigits(int v) { return QString::number(v % 100).rightJustified(2, u'0'); }

// Every digit of a double fits in this many places after the point.
constexpr int kExactDecimals = 1074;

// `magnitude` (not negative) as "integral.fraction" with `decimals` digits,
// an exact half rounded away from zero as regional number formats do (the
// C library would round it to even: 0.78125 to 0.7812). The decision is made
// on the value's exact decimal expansion, so only true ties go up.
QString RoundedDigits(double magnitude, int decimals) {
  decimals = std::clamp(decimals, 0, kExactDecimals);
  static thread_local std::string exact(400 + kExactDecimals, '\0');
  const auto result = std::to_chars(exact.data(), exact.data() + exact.size(), magnitude,
                                    std::chars_format::fixed, kExactDecimals);
  std::string digits(exact.data(), result.ptr);
  const std::size_t point = digits.find('.');
  const std::size_t keep = point == std::string::npos ? digits.size() : point + 1 + decimals;
  const bool up = keep < digits.size() && digits[keep] >= '5';
  digits.resize(decimals == 0 && point != std::string::npos ? point : keep);
  if (up) {
    // Carry leftwards over the point; a carry out of the first digit adds a 1.
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '.') continue;
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
      if (i == 0) digits.insert(digits.begin(), '1');
    }
  }
  return QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
}

}  // namespace

Regional Regional::FromCLocale() {
  Regional r;
  r.shortDateFormat = FromFileText(nl_langinfo(D_FMT));
  r.longTimeFormat = FromFileText(nl_langinfo(T_FMT));
  r.dateSeparator = FirstSeparator(r.shortDateFormat, u'/');
  r.timeSeparator = FirstSeparator(r.longTimeFormat, u':');
  const QString radix = FromFileText(nl_langinfo(RADIXCHAR));
  r.decimalSeparator = radix.isEmpty() ? QChar(u'.') : radix[0];
  r.groupSeparator = FromFileText(nl_langinfo(THOUSEP));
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
  const QString plain = RoundedDigits(std::fabs(value), decimals);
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
