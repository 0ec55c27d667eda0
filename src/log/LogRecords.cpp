#include "log/LogRecords.h"

#include <cmath>
#include <limits>

#include "platform/NumberReading.h"
#include "platform/TextEncoding.h"

namespace halvex {
namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// The pause in milliseconds; a value beyond 64 bits is clamped rather than
// left to an undefined conversion.
qint64 DelayMilliseconds(const QString& delayCount) {
  const double ms = RoundHalfEven(ReadNumber(delayCount) * 10.0);
  if (std::isnan(ms)) return 0;
  constexpr double kLimit = 9.2e18;
  if (ms >= kLimit) return std::numeric_limits<qint64>::max();
  if (ms <= -kLimit) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(ms);
}

}  // namespace

QString LogNumber(qint64 n) {
  const QString digits = QString::number(n);
  return (n < 0 ? digits : QChar(u' ') + digits) + u' ';
}

QString StarLine() { return QString(111, u'*'); }

QString ParameterLine(const RunParameters& p) {
  const qint64 delay = DelayMilliseconds(p.delayCount);
  const QString delayText =
      delay < 0 ? QString::number(delay) : QChar(u' ') + QString::number(delay);
  return "Ping to : '" + p.host + "'    IP Address :" + p.hostIp +
         "      PacketSize = " + p.bytes2Send + " bytes" + "     TimeOut = " + p.timeOut + "ms" +
         "    Ping Delay =" + delayText + "ms";
}

QString RunTime(const QDateTime& when, const Regional& regional) {
  return FormatShortDate(when, regional) + " - " + FormatLongTime(when, regional);
}

QByteArray RunHeader(const QDateTime& started, const Regional& regional,
                     const RunParameters& parameters) {
  QString text;
  text += kLineEnd;
  text += StarLine() + kLineEnd;
  text += "Last Halvex was Started at " + RunTime(started, regional) + kLineEnd;
  text += ParameterLine(parameters) + kLineEnd;
  text += kLineEnd;
  return ToFileText(text);
}

QByteArray ErrorStartRecord(const QString& statusText, const QDateTime& now,
                            const Regional& regional) {
  QString text;
  text += " " + kLineEnd;
  text += "Error # " + statusText + kLineEnd;
  text += "           Error was started at: " + FormatLogStamp(now, regional) + kLineEnd;
  text += "                 Ping was OK at: ";
  return ToFileText(text);
}

QByteArray RecoveryRecord(const QDateTime& now, const Regional& regional, int streakLength) {
  QString text = FormatLogStamp(now, regional) + kLineEnd;
  if (streakLength > 10) {
    text += "Too many errors !!!  There were " + LogNumber(streakLength) +
            " continuous Errors      !!!!!!!!!!!!!!" + kLineEnd;
  }
  return ToFileText(text);
}

QByteArray SleepRecord(const QDateTime& began, const QDateTime& woke, const Regional& regional) {
  QString text;
  text += " " + kLineEnd;
  text += "No pings from " + FormatLogStamp(began, regional) + " to " +
          FormatLogStamp(woke, regional) + ": the computer was asleep" + kLineEnd;
  return ToFileText(text);
}

QByteArray ClockSetRecord(const QDateTime& oldClockNow, const QDateTime& newClockNow,
                          const Regional& regional) {
  QString text;
  text += " " + kLineEnd;
  text += "The clock was set from " + FormatLogStamp(oldClockNow, regional) + " to " +
          FormatLogStamp(newClockNow, regional) + kLineEnd;
  return ToFileText(text);
}

QByteArray RunFooter(const QDateTime& stopped, const Regional& regional,
                     const RunParameters& parameters, qint32 total, qint32 goodCount,
                     const QString& badPingText, const QString& percentageText,
                     bool tooManyErrors) {
  QString text;
  text += " " + kLineEnd;
  text += " " + kLineEnd;
  text += "Last Halvex was Stopped at " + RunTime(stopped, regional) + kLineEnd;
  text += ParameterLine(parameters) + kLineEnd;
  text += "Statistics:     Total: " + LogNumber(total) + "     Pass: " + LogNumber(goodCount) +
          "     Fail: " + badPingText + "     %Fail: " + percentageText + kLineEnd;
  if (tooManyErrors) {
    text += "!!! There were too many continuous Errors  -  Please check the LogFile" + kLineEnd;
  }
  text += StarLine() + kLineEnd;
  text += kLineEnd;
  return ToFileText(text);
}

}  // namespace halvex
