// JSON datagrams from the bridge's reply port as the service handles them:
// application messages with their entry lists and battery reports.

#include "fuzzservice.h"

#include "common/wiretext.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzService &fuzz = FuzzService::get();
    fuzz.probe().onUdpDataReceived(WireText::fromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
    fuzz.settle();
    return 0;
}
