/*
 * Reads the support telephone from the settings, without blanks around it.
 */
#include "core/supportinfo.h"

#include "core/settings.h"

namespace kelvora {

QString SupportTelephone()
{
    return SetIni().readString(QStringLiteral("support"), QStringLiteral("telephone")).trimmed();
}

} // namespace kelvora
