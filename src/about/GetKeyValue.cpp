#include "about/GetKeyValue.h"

#include <QtEndian>

#include "platform/FileServices.h"

namespace halvex {

namespace {
KeyValueRead Fail(QString& out, KeyValueRead why) {
  out.clear();
  return why;
}

// A DWORD is stored little-endian. Missing high bytes (a trailing NUL cut
// off, a short value) are zeros, so the cut never changes the number.
QString DWordText(const QByteArray& data) {
  QByteArray bytes = data.left(4);
  bytes.append(4 - bytes.size(), '\0');
  return QString::number(qFromLittleEndian<quint32>(bytes.constData()));
}
}  // namespace

KeyValueRead ReadKeyValue(const Registry& registry, const QString& root, const QString& keyPath,
                          const QString& valueName, QString& out) {
  if (!registry.HasKey(root, keyPath)) return Fail(out, KeyValueRead::Missing);
  const std::optional<RegistryValue> value =
      registry.QueryValue(root, keyPath, valueName, kRegistryValueBufferSize);
  if (!value) return Fail(out, KeyValueRead::Missing);

  QByteArray data = value->data.left(kRegistryValueBufferSize);
  if (data.isEmpty()) return Fail(out, KeyValueRead::Empty);
  if (data.endsWith('\0')) data.chop(1);

  switch (value->type) {
    case RegistryType::String: out = From8Bit(data); break;
    case RegistryType::DWord: out = DWordText(data); break;
    case RegistryType::Other: break;  // no text form: the caller's text stays
  }
  return KeyValueRead::Read;
}

bool GetKeyValue(const Registry& registry, const QString& root, const QString& keyPath,
                 const QString& valueName, QString& out) {
  return ReadKeyValue(registry, root, keyPath, valueName, out) == KeyValueRead::Read;
}

}  // namespace halvex
