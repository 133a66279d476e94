// The character service interface has no code of its own; this unit carries
// its meta-object code.
#include "character/service/agent.h"
