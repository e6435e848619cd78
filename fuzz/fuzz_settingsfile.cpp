// A settings file as the companion UI might leave it: read at start-up by a
// fresh store and re-read by the running service when it changes.

#include "fuzzservice.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzService &fuzz = FuzzService::get();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = QStringLiteral("data/settings.json");

    FuzzService::writeFile(path, bytes);
    fuzz.probe().settingsChanged();
    fuzz.settle();

    FuzzService::writeFile(path, bytes);
    {
        Settings fresh;
        for (const QString &key : fresh.allKeys())
            fresh.value(key).toString();
    }
    // A damaged file is moved aside at start-up; keep the folder small.
    QDir folder(QStringLiteral("data"));
    for (const QString &name : folder.entryList({QStringLiteral("settings.json.damaged-*")}))
        folder.remove(name);
    return 0;
}
