// SPDX-License-Identifier: AGPL-3.0-or-later
// Reads arbitrary bytes as a component index block, as a document's trailing bytes would be.
#include "component.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray block =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QList<Component> components = readComponentIndex(block);
    // Whatever was read writes back to a block that reads back the same. Compared as bytes:
    // rectangles may hold NaN, which never equals itself.
    if (!components.isEmpty()) {
        const QByteArray written = writeComponentIndex(components);
        if (writeComponentIndex(readComponentIndex(written)) != written)
            __builtin_trap();
    }
    return 0;
}
