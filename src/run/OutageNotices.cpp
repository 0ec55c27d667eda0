#include "run/OutageNotices.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "run/ErrorStreak.h"
#include "run/OutageWhereText.h"

namespace halvex {

QString NoticeHostText(const QString& typedHost, bool namesResolved, const QString& address) {
  if (!namesResolved || address.isEmpty() || address == typedHost) return typedHost;
  return typedHost + QStringLiteral(" (") + address + u')';
}

namespace {

// The verdict's sentence on a line of its own, where the path was probed.
QString WhereLine(const OutageWhere& where) {
  if (!where.probed) return {};
  return u'\n' + PathVerdictSentence(where) + u'.';
}

// A percentage as people say it: "7%", "6.5%", "0.4%".
QString PercentWords(double pct) {
  QString text = QLocale::c().toString(pct, 'f', 1);
  if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
  return text + u'%';
}

// A round trip as people say it: "420 ms", "15 ms", "2.5 ms", "0.35 ms".
QString MsWords(std::int64_t us) {
  const double ms = double(us) / 1000.0;
  if (ms >= 10) return QString::number(std::llround(ms)) + QStringLiteral(" ms");
  QString text = QLocale::c().toString(ms, ms >= 1 ? 'f' : 'g', ms >= 1 ? 1 : 2);
  if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
  return text + QStringLiteral(" ms");
}

// "the last minute", "the last 30 seconds", "the last 2 minutes".
QString WindowWords(int windowS) {
  if (windowS == 60) return QStringLiteral("the last minute");
  if (windowS % 60 == 0) return QStringLiteral("the last %1 minutes").arg(windowS / 60);
  return QStringLiteral("the last %1 seconds").arg(windowS);
}

// "45 s", "12 min 5 s", "2 h 3 min".
QString LengthWords(std::int64_t ms) {
  const std::int64_t s = std::max<std::int64_t>(0, ms / 1000);
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600)
    return s % 60 ? QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60)
                  : QStringLiteral("%1 min").arg(s / 60);
  const std::int64_t min = (s % 3600) / 60;
  return min ? QStringLiteral("%1 h %2 min").arg(s / 3600).arg(min)
             : QStringLiteral("%1 h").arg(s / 3600);
}

}  // namespace

QString WhereSoFarText(const OutageWhere& w) {
  if (!w.probed) return {};
  if (w.linkDown) return QStringLiteral("So far this computer's link is down.");
  const auto state = [](const HopTally& hop) -> QString {
    if (hop.answered == hop.probes) return QStringLiteral("still answers");
    if (hop.answered == 0) return QStringLiteral("does not answer");
    return QStringLiteral("answered %1 of %2 probes").arg(hop.answered).arg(hop.probes);
  };
  QStringList parts;
  if (w.gateway.probes > 0) parts.append(QStringLiteral("your router ") + state(w.gateway));
  if (w.provider.probes > 0)
    parts.append(QStringLiteral("the provider's first router ") + state(w.provider));
  if (parts.isEmpty()) return {};
  return QStringLiteral("So far ") + parts.join(QStringLiteral(", ")) + u'.';
}

DesktopNotice AlertNotice(const QString& hostText, const QString& startStamp,
                          const QString& statusText, const OutageWhere& whereSoFar) {
  DesktopNotice notice;
  notice.summary = QStringLiteral("Halvex: ") + hostText + QStringLiteral(" does not answer");
  notice.body = QString::number(kAlertThreshold) + QStringLiteral(" failed pings in a row since ") +
                startStamp + QStringLiteral(". Last error: ") + statusText;
  if (const QString known = WhereSoFarText(whereSoFar); !known.isEmpty())
    notice.body += u'\n' + known;
  notice.urgency = NoticeUrgency::Critical;
  notice.expireTimeoutMs = 0;
  return notice;
}

DesktopNotice RecoveryNotice(const QString& hostText, const QString& startStamp,
                             const QString& okStamp, int failures, const OutageWhere& where) {
  DesktopNotice notice;
  notice.summary = QStringLiteral("Halvex: ") + hostText + QStringLiteral(" answers again");
  notice.body = QStringLiteral("Down from ") + startStamp + QStringLiteral(" to ") + okStamp +
                QStringLiteral(": ") + QString::number(failures) + QStringLiteral(" failed pings.") +
                WhereLine(where);
  notice.urgency = NoticeUrgency::Normal;
  notice.expireTimeoutMs = -1;
  return notice;
}

DesktopNotice StoppedWatchingNotice(const QString& hostText, const QString& startStamp,
                                    const QString& stopStamp, int failures,
                                    const OutageWhere& where) {
  DesktopNotice notice;
  notice.summary = QStringLiteral("Halvex: stopped watching ") + hostText;
  notice.body = QStringLiteral("It did not answer from ") + startStamp + QStringLiteral(" until ") +
                stopStamp + QStringLiteral(", when watching stopped: ") +
                QString::number(failures) + QStringLiteral(" failed pings.") + WhereLine(where);
  notice.urgency = NoticeUrgency::Normal;
  notice.expireTimeoutMs = -1;
  return notice;
}

DesktopNotice AfterSleepNotice(const QString& hostText, const QString& startStamp,
                               const QString& sleepStamp, int failures,
                               const OutageWhere& where) {
  DesktopNotice notice;
  notice.summary =
      QStringLiteral("Halvex: watching ") + hostText + QStringLiteral(" again after the computer slept");
  notice.body = QStringLiteral("It did not answer from ") + startStamp + QStringLiteral(" until ") +
                sleepStamp + QStringLiteral(", when the computer went to sleep: ") +
                QString::number(failures) + QStringLiteral(" failed pings.") + WhereLine(where);
  notice.urgency = NoticeUrgency::Normal;
  notice.expireTimeoutMs = -1;
  return notice;
}

DesktopNotice DegradedNotice(const QString& hostText, const DegradedStart& start, int windowS) {
  DesktopNotice notice;
  notice.summary = QStringLiteral("Halvex: ") + hostText + QStringLiteral(" is degraded");
  const QString window = WindowWords(windowS);
  const QString loss = QStringLiteral("%1 of echoes lost").arg(PercentWords(start.windowLossPct));
  QString rtt;
  if (start.windowMedianUs) {
    rtt = QStringLiteral("round trip ") + MsWords(*start.windowMedianUs);
    if (start.usualMedianUs) rtt += QStringLiteral(" over %1, usually %2").arg(window, MsWords(*start.usualMedianUs));
    else rtt += QStringLiteral(" over ") + window;
  }
  switch (start.kind) {
    case DegradedKind::Loss:
      notice.body = QStringLiteral("Degraded: ") + loss + QStringLiteral(" in ") + window;
      break;
    case DegradedKind::Latency:
      notice.body = QStringLiteral("Degraded: ") +
                    (rtt.isEmpty() ? QStringLiteral("slow round trips over ") + window : rtt);
      break;
    case DegradedKind::Both:
      notice.body = QStringLiteral("Degraded: ") + loss + QStringLiteral(" in ") + window;
      if (!rtt.isEmpty()) notice.body += QStringLiteral(", ") + rtt;
      break;
  }
  notice.urgency = NoticeUrgency::Normal;
  notice.expireTimeoutMs = -1;
  return notice;
}

DesktopNotice DegradedEndNotice(const QString& hostText, const QString& startStamp,
                                const QString& endStamp, const DegradedSpell& spell) {
  DesktopNotice notice;
  notice.summary = QStringLiteral("Halvex: ") + hostText + QStringLiteral(" is no longer degraded");
  QString kind;
  switch (spell.kind) {
    case DegradedKind::Loss: kind = QStringLiteral("loss"); break;
    case DegradedKind::Latency: kind = QStringLiteral("round trip"); break;
    case DegradedKind::Both: kind = QStringLiteral("loss and round trip"); break;
  }
  notice.body = QStringLiteral("Degraded by %1 from %2 to %3 (%4): %5 of %6 echoes lost (%7)")
                    .arg(kind, startStamp, endStamp,
                         LengthWords(spell.began.msecsTo(spell.ended)))
                    .arg(spell.failed)
                    .arg(spell.sent)
                    .arg(PercentWords(spell.lossPct));
  if (spell.rttMedianUs) notice.body += QStringLiteral(", median round trip ") + MsWords(*spell.rttMedianUs);
  if (spell.rttP95Us) notice.body += QStringLiteral(", 95th percentile ") + MsWords(*spell.rttP95Us);
  notice.body += QStringLiteral(". Worst window: %1 lost").arg(PercentWords(spell.worstLossPct));
  if (spell.worstMedianUs) notice.body += QStringLiteral(", median ") + MsWords(*spell.worstMedianUs);
  notice.body += u'.';
  notice.urgency = NoticeUrgency::Normal;
  notice.expireTimeoutMs = -1;
  return notice;
}

void OutageNotices::RunStarted(const RunStart& start) {
  notifications_ = std::make_unique<DesktopNotifications>();
  hostText_ = NoticeHostText(start.hostText, start.namesResolved, start.address);
  alert_.reset();
  degraded_.reset();
  inOutage_ = false;
  held_.reset();
}

void OutageNotices::DegradedBegan(const DegradedStart& start) {
  if (!notifications_) return;
  if (inOutage_ && !degraded_) {
    held_ = start;
    return;
  }
  degradedStamp_ = FormatLogStamp(start.began, regional_);
  const DesktopNotice notice = DegradedNotice(hostText_, start, degradedWindowS_);
  if (degraded_)
    notifications_->Replace(*degraded_, notice);
  else
    degraded_ = notifications_->Show(notice);
}

void OutageNotices::DegradedEnded(const DegradedSpell& spell) {
  held_.reset();
  if (!degraded_ || !notifications_) return;
  // A spell shorter than a window is not kept: its notice is taken back,
  // as the history and the graph never show it.
  if (!spell.kept)
    notifications_->Withdraw(*degraded_);
  else
    notifications_->Replace(*degraded_,
                            DegradedEndNotice(hostText_, degradedStamp_,
                                              FormatLogStamp(spell.ended, regional_), spell));
  degraded_.reset();
}

void OutageNotices::OutageStarted(const OutageStart& outage) {
  startStamp_ = FormatLogStamp(outage.started, regional_);
  statusText_ = outage.statusText;
  alert_.reset();
  inOutage_ = true;
}

void OutageNotices::OutageAlertDue(const OutageStart& outage) {
  held_.reset();
  if (!notifications_) return;
  alert_ = notifications_->Show(AlertNotice(hostText_, startStamp_, statusText_, outage.whereSoFar));
}

void OutageNotices::OutageEnded(const OutageEnd& end) {
  inOutage_ = false;
  // A short outage inside a spell that is still on: the spell is noticed now.
  if (held_ && end.kind == OutageEndKind::Recovered) {
    const DegradedStart held = *held_;
    held_.reset();
    DegradedBegan(held);
  }
  held_.reset();
  if (!alert_ || !notifications_) return;
  const QString endStamp = FormatLogStamp(end.ended, regional_);
  switch (end.kind) {
    case OutageEndKind::Recovered:
      notifications_->Replace(*alert_,
                              RecoveryNotice(hostText_, startStamp_, endStamp, end.failedEchoes, end.where));
      break;
    case OutageEndKind::Slept:
      notifications_->Replace(*alert_,
                              AfterSleepNotice(hostText_, startStamp_, endStamp, end.failedEchoes, end.where));
      break;
    case OutageEndKind::RunStopped:
      notifications_->Replace(
          *alert_, StoppedWatchingNotice(hostText_, startStamp_, endStamp, end.failedEchoes,
                                         end.where));
      break;
  }
  alert_.reset();
}

}  // namespace halvex
