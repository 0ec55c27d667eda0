// Where the path broke, on a home connection made of namespaces: the real
// headless program runs in two computers of the home network, over IPv4
// and IPv6 each (pc1 with ping sockets, pc2 with raw ones), while the
// chain breaks in one place after another. Each outage's end line on
// standard error (the run's OutageEnd told by the program) must carry the
// verdict for that place.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "net/NetNamespace.h"
#include "net/PathChainBed.h"

namespace halvex::test {
namespace {

using namespace std::chrono_literals;

// One halvex --headless in a namespace, its standard error kept line by line.
class HeadlessInside {
 public:
  HeadlessInside(const NetNamespace& where, const QString& host, const QString& label)
      : label_(label) {
    process_.setWorkingDirectory(folder_.path());
    process_.start(QStringLiteral("ip"),
                   {"netns", "exec", where.Name(), HALVEX_HEADLESS_PROGRAM, "--host", host,
                    "--timeout", "300", "--interval", "20", "--no-log", "--no-history"});
    if (!process_.waitForStarted(10000))
      throw NetSetupError("cannot start halvex-headless: " + process_.errorString().toStdString());
  }
  ~HeadlessInside() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // Reads what it printed so far.
  void Read() {
    process_.waitForReadyRead(10);
    text_ += QString::fromLocal8Bit(process_.readAllStandardError());
  }
  // The verdict tokens of the outages that ended, in order.
  QStringList Verdicts() {
    Read();
    QStringList tokens;
    static const QRegularExpression end(QStringLiteral("Ping was OK at: [^\\n]*  where: (\\w+) "));
    for (auto match = end.globalMatch(text_); match.hasNext();) tokens << match.next().captured(1);
    return tokens;
  }
  int Recoveries() {
    Read();
    return static_cast<int>(text_.count(QStringLiteral("Ping was OK at: ")));
  }
  void Stop() {
    process_.terminate();
    process_.waitForFinished(10000);
    Read();
  }
  const QString& Text() const { return text_; }
  const QString& Label() const { return label_; }

 private:
  QTemporaryDir folder_;
  QString label_;
  QProcess process_;
  QString text_;
};

// Waits until `from` answers echoes to `address` (a fresh chain needs its
// neighbours found first).
bool Answers(const NetNamespace& from, const QString& address) {
  for (int i = 0; i < 20; ++i) {
    if (RunProgram(QStringLiteral("ip"),
                   {"netns", "exec", from.Name(), "ping", "-c", "1", "-W", "1", address})
            .exitCode == 0)
      return true;
  }
  return false;
}

// Four runs at once: both computers, both families.
class ChainRuns {
 public:
  explicit ChainRuns(const PathChainBed& bed) {
    runs_.push_back(
        std::make_unique<HeadlessInside>(bed.pc1, PathChainBed::kHost4, "ping socket IPv4"));
    runs_.push_back(
        std::make_unique<HeadlessInside>(bed.pc1, PathChainBed::kHost6, "ping socket IPv6"));
    runs_.push_back(
        std::make_unique<HeadlessInside>(bed.pc2, PathChainBed::kHost4, "raw socket IPv4"));
    runs_.push_back(
        std::make_unique<HeadlessInside>(bed.pc2, PathChainBed::kHost6, "raw socket IPv6"));
    // The path is learnt at the run's start: at most two rounds of a second.
    std::this_thread::sleep_for(2500ms);
  }

  // Breaks the chain for `hold`, mends it and waits until every run has
  // seen the host again and learnt the path anew.
  void Outage(const std::function<void(bool)>& setUp, std::chrono::milliseconds hold) {
    std::vector<int> before;
    for (auto& run : runs_) before.push_back(run->Recoveries());
    setUp(false);
    std::this_thread::sleep_for(hold);
    setUp(true);
    QElapsedTimer waited;
    waited.start();
    for (std::size_t i = 0; i < runs_.size(); ++i)
      while (runs_[i]->Recoveries() <= before[i] && waited.elapsed() < 15000) {
      }
    std::this_thread::sleep_for(2500ms);
  }

  void ExpectVerdicts(const QStringList& expected) {
    for (auto& run : runs_) {
      run->Stop();
      EXPECT_EQ(run->Verdicts(), expected) << run->Label().toStdString() << ":\n"
                                           << run->Text().toStdString();
    }
  }

 private:
  std::vector<std::unique_ptr<HeadlessInside>> runs_;
};

constexpr auto kHold = 3000ms;

TEST(PathChain, EachBreakIsFoundWhereItLies) {
  const QString why = NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QElapsedTimer took;
  took.start();
  PathChainBed bed;
  ASSERT_TRUE(Answers(bed.pc1, PathChainBed::kHost4));
  ASSERT_TRUE(Answers(bed.pc1, PathChainBed::kHost6));
  ASSERT_TRUE(Answers(bed.pc2, PathChainBed::kHost4));
  ASSERT_TRUE(Answers(bed.pc2, PathChainBed::kHost6));

  {
    ChainRuns runs(bed);
    runs.Outage([&](bool up) { bed.SetPcLinksUp(up); }, kHold);
    runs.Outage([&](bool up) { bed.SetHomeLanUp(up); }, kHold);
    runs.Outage([&](bool up) { bed.SetProviderLinkUp(up); }, kHold);
    runs.Outage([&](bool up) { bed.SetHostLinkUp(up); }, kHold);
    runs.ExpectVerdicts({"local_link", "own_network", "provider", "beyond_provider"});
  }

  // A gateway that never answers echoes is never taken for a broken own
  // network: the provider's router still tells.
  PathChainBed::DropEchoesTo(bed.home);
  {
    ChainRuns runs(bed);
    runs.Outage([&](bool up) { bed.SetHostLinkUp(up); }, kHold);
    runs.ExpectVerdicts({"beyond_provider"});
  }

  // No hop answers at all: a break past the gateway is not known.
  for (const NetNamespace* router : {&bed.isp, &bed.inet}) PathChainBed::DropEchoesTo(*router);
  for (const NetNamespace* router : {&bed.home, &bed.isp, &bed.inet})
    PathChainBed::SendNoTimeExceeded(*router);
  {
    ChainRuns runs(bed);
    runs.Outage([&](bool up) { bed.SetProviderLinkUp(up); }, kHold);
    runs.ExpectVerdicts({"unknown"});
  }
  std::printf("path chain: %.1f s\n", took.elapsed() / 1000.0);
}

}  // namespace
}  // namespace halvex::test
