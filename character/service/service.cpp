// The real character service is still to come: until it lands the program
// runs without a character (every load fails with a clear message).
#include "character/service/agent.h"

std::unique_ptr<Agent> createCharacterService()
{
    return nullptr;
}
