#pragma once

#include <QByteArray>
#include <QString>

// Text on the local datagram links: one byte per character (Latin-1, "?"
// for characters above 255), cut at the first zero. A text that must reach
// its peer as UTF-8 is built from its UTF-8 bytes, one character per byte.
namespace WireText {

inline QByteArray toBytes(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

inline QString fromBytes(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

// A text's UTF-8 form as wire characters.
inline QString utf8(const QString &text)
{
    return QString::fromLatin1(text.toUtf8());
}

// At most `maxBytes` of UTF-8 bytes, never ending inside a character.
inline QByteArray utf8Prefix(QByteArray bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes;
    qsizetype cut = maxBytes;
    // Step back over continuation bytes to the start of the character.
    while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

// The UDP payload limit on IPv4.
constexpr int kMaxDatagramBytes = 65507;

} // namespace WireText
