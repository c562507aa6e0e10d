#pragma once
// The exchange steps the SMS pages use live with the session, shared by every feature.
#include "ExchangeSteps.h"

// Runs the SIM check and shows its state's message; true when the state
// lets the operation go on. The caller holds deviceLock.
bool SimLetsGoOn(CAtChnl* channel, IFeatureHost& host);
