#pragma once
// The records of the log file, byte for byte. Each record is built
// whole so that it can be appended in one write; lines end in CR LF, and
// the error-start record leaves its last line open for the recovery stamp.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "platform/Regional.h"

namespace halvex {

// The run's settings as the main window's boxes show them.
struct RunParameters {
  QString host;        // the host box as typed
  QString hostIp;      // the target address
  QString bytes2Send;  // packet size box
  QString timeOut;     // timeout box, milliseconds
  QString delayCount;  // pause box, ticks of 10 ms
};

// A whole number as the log writes it: " 12 ", "-3 ".
QString LogNumber(qint64 n);

// 111 asterisks.
QString StarLine();

// "Ping to : '<host>'    IP Address :<ip> ... Ping Delay = <ms>ms".
QString ParameterLine(const RunParameters& parameters);

// Short date, " - ", long time.
QString RunTime(const QDateTime& when, const Regional& regional);

QByteArray RunHeader(const QDateTime& started, const Regional& regional,
                     const RunParameters& parameters);

// Ends with the open "Ping was OK at: " line, completed by whatever comes next.
QByteArray ErrorStartRecord(const QString& statusText, const QDateTime& now,
                            const Regional& regional);

// Completes the open line; adds the too-many-errors line above 10 failures.
QByteArray RecoveryRecord(const QDateTime& now, const Regional& regional, int streakLength);

// A sleep of the computer: no echo watched the host from `began` to `woke`.
// Its first line (one space) completes an open line as the footer's does.
QByteArray SleepRecord(const QDateTime& began, const QDateTime& woke, const Regional& regional);

// The wall clock was set: what the old clock would show now, and the new one.
QByteArray ClockSetRecord(const QDateTime& oldClockNow, const QDateTime& newClockNow,
                          const Regional& regional);

QByteArray RunFooter(const QDateTime& stopped, const Regional& regional,
                     const RunParameters& parameters, qint32 total, qint32 goodCount,
                     const QString& badPingText, const QString& percentageText, bool tooManyErrors);

}  // namespace halvex
