#pragma once

#include "platform/prefs/preferences.h"

namespace bk::app {

// Debug output is switched off for the whole run: debug and info lines go nowhere.
void silenceDebugOutput();

// Carries the two old onboarding flags over to the screen-guide keys, once.
void migrateGuidePreferences(prefs::Preferences& prefs);

}  // namespace bk::app
