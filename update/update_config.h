// Build-time settings of the update: the host of the link page and the release public key.
// Each program picks its values by linking one configuration library (see CMakeLists.txt).
#pragma once

#include "text/text.h"

// "name" or "name:port" of the server that holds the link page.
Text UpdateHost();
// X then Y of the release key, 128 hex digits; "" when the build has none, and then every
// update is refused as unverifiable.
Text ReleasePublicKey();
