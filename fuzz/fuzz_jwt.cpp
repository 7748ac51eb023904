// Session tokens as the client reads them: payload claims, expiry and the
// diagnostic line. Input: the token text.

#include "core/JwtUtils.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init();
    const QString token = QString::fromUtf8(fuzzsupport::bytes(data, size));
    (void)JwtUtils::decodePayload(token, "fuzz");
    (void)JwtUtils::parseExpMs(token);
    JwtUtils::logTokenDiagnostics(token, "fuzz");
    return 0;
}
