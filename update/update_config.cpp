/*
 * Hands out the update host and release key fixed by build macros.
 */
#include "update/update_config.h"

Text UpdateHost() {
  return PLINTH_UPDATE_HOST;
}
Text ReleasePublicKey() {
  return PLINTH_UPDATE_PUBLIC_KEY;
}
