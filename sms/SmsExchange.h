#pragma once
// The exchange steps the SMS pages use live with the session, shared by every feature.
#include "ExchangeSteps.h"
// The SIM check that shows its state's message.
#include "SimCheck.h"
