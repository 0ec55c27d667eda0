// The host list: reading "lastping" into the host list and remembering a
// host, against a plain line splitter and a list model of the same rules.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FuzzCheck.h"
#include "hosts/HostList.h"

namespace {

using halvex::fuzz::Shown;

// Lines end at CR LF, CR or LF; a last line without an end counts when it
// is not empty.
QList<QByteArray> SplitLines(const std::string& bytes) {
  QList<QByteArray> lines;
  QByteArray line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.append(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.append(c);
      open = true;
    }
  }
  if (open) lines.append(line);
  return lines;
}

QStringList ExpectedAfterRead(QStringList entries, const QList<QByteArray>& lines) {
  if (entries.isEmpty()) entries.append(QString());
  entries[0] = QString();
  for (qsizetype k = 1; k <= 25 && k < lines.size() && !lines[k].isEmpty(); ++k) {
    // Control characters (C0, DEL, C1) of a hand-edited file are dropped;
    // a line of nothing else still counts as a line, now an empty entry.
    QString host;
    for (const char c : lines[k]) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x20 && !(b >= 0x7f && b <= 0x9f)) host.append(QChar(b));
    }
    if (k < entries.size())
      entries[k] = host;
    else
      entries.append(host);
  }
  return entries;
}

// Printable 8-bit text: what a host box hands over.
QString Printable(const std::string& bytes) {
  QString out;
  for (unsigned char b : bytes)
    if ((b >= 0x20 && b < 0x7f) || b >= 0xa0) out.append(QChar(b));
  return out;
}

QByteArray FileBytes() {
  QFile file(QString::fromLatin1(halvex::kHostListFileName));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string Joined(const QStringList& entries) { return Shown(entries.join(u'|')); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The host list lives in the current folder: give the fuzzer one of its own.
  std::string folder = QDir::tempPath().toStdString() + "/halvex-fuzz-hosts-XXXXXX";
  if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  QStringList entries;
  const int initial = in.ConsumeIntegralInRange(0, 30);
  for (int i = 0; i < initial; ++i) entries.append(Printable(in.ConsumeRandomLengthString(20)));
  const QString host = Printable(in.ConsumeRandomLengthString(40));
  const bool fileExists = in.ConsumeBool();
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  QFile::remove(QString::fromLatin1(halvex::kHostListFileName));
  if (fileExists) {
    QFile file(QString::fromLatin1(halvex::kHostListFileName));
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  const QList<QByteArray> lines = fileExists ? SplitLines(bytes) : QList<QByteArray>();

  QStringList read = entries;
  halvex::ReadHostList(read);
  const QStringList expected = ExpectedAfterRead(entries, lines);
  FUZZ_CHECK(read == expected, "read [%s], expected [%s]", Joined(read).c_str(),
             Joined(expected).c_str());

  const QByteArray before = FileBytes();
  QStringList merged = entries;
  const int index = halvex::RememberHost(merged, host);

  QStringList model = expected;
  qsizetype found = -1;
  for (qsizetype k = 0; k < model.size(); ++k)
    if (model[k] == host) found = k;
  QByteArray written = before;
  if (found < 0) {
    model.insert(1, host);
    if (model.size() > 25) model.removeAt(25);
    written.clear();
    for (qsizetype k = 0; k < model.size() && k < 26; ++k) written += model[k].toLatin1() + "\r\n";
  }
  const int expectedIndex = found < 0 ? 1 : static_cast<int>(found);
  FUZZ_CHECK(index == expectedIndex, "host \"%s\" at %d, expected %d", Shown(host).c_str(), index,
             expectedIndex);
  FUZZ_CHECK(merged == model, "merged [%s], expected [%s]", Joined(merged).c_str(),
             Joined(model).c_str());
  FUZZ_CHECK(FileBytes() == written, "file \"%s\", expected \"%s\"", FileBytes().constData(),
             written.constData());
  return 0;
}
