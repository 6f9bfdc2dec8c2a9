#pragma once

#include <QString>

// Development and tests only: adds a locally generated CA (the local backend's
// or a test server's) to the CAs this process trusts. Verification itself is
// never switched off; without this call only the system's CAs are trusted.
namespace TlsTrust {
bool trustAdditionalCa(const QString &pemPath);
}
