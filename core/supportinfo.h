#pragma once

#include <QString>

namespace kelvora {

// The maker's support telephone number that failure messages append: key
// telephone of section support in db/set.ini; empty when absent.
QString SupportTelephone();

} // namespace kelvora
