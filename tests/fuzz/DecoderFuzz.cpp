// Feeds arbitrary bytes to every decoder entry point. Anything but a clean value or a
// DecodeError is a fault; a decoded value must also survive a second round trip.

#include "channel/StandardCodec.h"

#include <cstdint>
#include <cstdlib>

using namespace inkfold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const EncodableValue value = StandardCodec::decode(bytes);
        if (!(StandardCodec::decode(StandardCodec::encode(value)) == value))
            std::abort();
    } catch (const DecodeError &) {
    }
    try {
        const MethodCall call = StandardCodec::decodeMethodCall(bytes);
        const MethodCall again = StandardCodec::decodeMethodCall(StandardCodec::encodeMethodCall(call));
        if (again.method != call.method || !(again.arguments == call.arguments))
            std::abort();
    } catch (const DecodeError &) {
    }
    try {
        const MethodResult result = StandardCodec::decodeResult(bytes);
        if (!(StandardCodec::decodeResult(StandardCodec::encodeResult(result)) == result))
            std::abort();
    } catch (const DecodeError &) {
    }
    return 0;
}
