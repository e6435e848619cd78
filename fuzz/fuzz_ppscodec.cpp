// The PPS text of the notification bar, messages and battery objects. What
// decodes must encode, and what the encoder writes must read back the same.

#include "platform/pps/ppscodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bool ok = false;
    const QVariantMap decoded = PpsCodec::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &ok);
    if (!ok)
        return 0;
    bool encoded = false;
    const QByteArray text = PpsCodec::encode(decoded, &encoded);
    if (!encoded)
        return 0;
    bool again = false;
    const QVariantMap reread = PpsCodec::decode(text, &again);
    if (!again || reread != decoded)
        abort(); // the encoder wrote something that does not read back
    return 0;
}
