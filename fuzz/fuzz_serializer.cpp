// The bridge message text as it arrives on the reply port.

#include "common/wiretext.h"
#include "talk2watch/serializer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Serializer serializer;
    const QString text = WireText::fromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (serializer.isValid(text))
        serializer.deserialize(text);
    else
        serializer.deserialize(text); // tolerated too
    return 0;
}
