/*
 * Reads a machine-id file from each configured path in turn and checks that its text is 32 hex
 * digits of a non-zero id. The first good one is turned into an application-specific id, which is
 * returned instead of the raw value.
 */
#include "MachineIdSerialSource.h"

#include <QFile>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace {

constexpr qint64 kMaxFileSize = 256; // 33 bytes expected; anything much longer is not a machine id
constexpr int kIdBytes = 16;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

QStringList MachineIdSerialSource::defaultPaths()
{
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

MachineIdSerialSource::MachineIdSerialSource(QStringList paths)
    : m_paths(std::move(paths))
{
}

std::optional<QString> MachineIdSerialSource::platformSerialNumber() const
{
    for (const QString &path : m_paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Reading one byte past the limit lets parseMachineId tell an oversized file from one of
        // exactly kMaxFileSize bytes.
        if (const auto id = parseMachineId(file.read(kMaxFileSize + 1)))
            return applicationSpecificId(*id);
    }
    return std::nullopt;
}

std::optional<QByteArray> MachineIdSerialSource::parseMachineId(const QByteArray &fileText)
{
    if (fileText.size() > kMaxFileSize)
        return std::nullopt;
    // trimmed() drops the line end: 33 bytes of text leave 32 hex digits, which fromHex turns into
    // 16 bytes.
    const QByteArray text = fileText.trimmed();
    if (text.size() != 2 * kIdBytes || !std::all_of(text.begin(), text.end(), isHexDigit))
        return std::nullopt;
    const QByteArray id = QByteArray::fromHex(text);
    // An all-zero id is systemd's "not set".
    if (std::all_of(id.begin(), id.end(), [](char c) { return c == 0; }))
        return std::nullopt;
    return id;
}

QString MachineIdSerialSource::applicationSpecificId(const QByteArray &machineId)
{
    QByteArray id =
        QMessageAuthenticationCode::hash(QByteArray::fromHex(kApplicationId), machineId, QCryptographicHash::Sha256)
            .left(kIdBytes);
    // This keeps the low nibble and sets the version, so 0xA7 becomes 0x47. Byte 8 keeps its low
    // six bits, so 0xFF becomes 0xBF.
    id[6] = char((id[6] & 0x0F) | 0x40); // version 4
    id[8] = char((id[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QString::fromLatin1(id.toHex());
}
