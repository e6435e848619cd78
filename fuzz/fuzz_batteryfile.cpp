// The watch battery history file as found on disk: shown on request and
// extended by the next report from the watch.

#include "fuzzservice.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzService &fuzz = FuzzService::get();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    FuzzService::writeFile(kBatteryFile, bytes);
    fuzz.probe().handleInvoke(QStringLiteral("SEND_BATTERY_INFO"));
    fuzz.probe().onAppMessageReceived(QStringLiteral("fuzz"), {{QStringLiteral("0"), 42}});
    fuzz.settle();

    QDir folder(QStringLiteral("data"));
    for (const QString &name : folder.entryList({QStringLiteral("batterySaveFile.json.damaged-*")}))
        folder.remove(name);
    return 0;
}
