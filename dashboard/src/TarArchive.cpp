/*
 * Builds a ustar archive in memory. Each add writes a 512-byte header followed by the contents,
 * padded to a whole block. bytes appends the two ending zero blocks without changing the stored
 * data, so more files can still be added afterwards.
 */
#include "TarArchive.h"

#include <cstring>

namespace {

constexpr int kBlock = 512;

// An octal field of width bytes: digits, zero-padded, ended by NUL.
void putOctal(char* field, int width, qint64 value) {
  // Example: a size of 1000 in a 12-byte field becomes octal "1750", padded to eleven digits as
  // "00000001750", followed by NUL.
  const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
  std::memcpy(field, digits.constData(), static_cast<size_t>(width - 1));
  field[width - 1] = '\0';
}

}  // namespace

bool TarArchive::add(const QString& name, const QByteArray& contents, const QDateTime& modified) {
  const QByteArray path = name.toUtf8();
  if (path.isEmpty() || path.size() > 99) return false;
  char header[kBlock] = {};
  std::memcpy(header, path.constData(), static_cast<size_t>(path.size()));
  putOctal(header + 100, 8, 0644);
  putOctal(header + 108, 8, 0);
  putOctal(header + 116, 8, 0);
  putOctal(header + 124, 12, contents.size());
  putOctal(header + 136, 12, modified.isValid() ? modified.toSecsSinceEpoch() : 0);
  header[156] = '0';
  std::memcpy(header + 257, "ustar", 6);
  std::memcpy(header + 263, "00", 2);
  // The checksum is taken with its own field read as spaces.
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  // Sums all 512 bytes as unsigned values, with the checksum field counted as eight spaces.
  for (unsigned char c : header) sum += c;
  // Six digits, the NUL and the space set below fill the eight-byte field.
  putOctal(header + 148, 7, sum);
  header[155] = ' ';
  data_.append(header, kBlock);
  data_.append(contents);
  // Example: 1000 bytes of contents need 24 zero bytes to reach 1024; an exact multiple of 512
  // needs none.
  const int pad = (kBlock - contents.size() % kBlock) % kBlock;
  data_.append(QByteArray(pad, '\0'));
  return true;
}

QByteArray TarArchive::bytes() const { return data_ + QByteArray(2 * kBlock, '\0'); }
