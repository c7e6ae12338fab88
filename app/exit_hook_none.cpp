// The product reports nothing when its exit routine runs; test builds link a hook that logs.
#include "globals/exit_hook.h"

void NoteGlobalsReleased() {}
