#pragma once

#include <QByteArray>
#include <QVariantMap>

// The PPS text format: "@object" lines, "name:encoding:value" attribute
// lines and "-name" deletions; src/platform/pps/PPS.md describes the format.
namespace PpsCodec {

// Text to a map: each "@name" becomes the key "@name" holding that object's
// attributes; a deleted attribute holds an empty map. On any line that
// cannot be read, ok is false and the result empty.
QVariantMap decode(const QByteArray &text, bool *ok = nullptr);

// A map to text, keys in ascending order; a key "@name" holding a map
// writes an object. On any key or value that cannot be written, ok is
// false and the result empty.
QByteArray encode(const QVariantMap &map, bool *ok = nullptr);

// Whether a name can be written as an attribute name and read back as the
// same attribute.
bool isWritableName(const QString &name);

} // namespace PpsCodec
