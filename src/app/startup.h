#pragma once

#include "platform/prefs/preferences.h"

namespace bk::app {

// Debug output is switched off for the whole run: debug and info lines go nowhere.
void silenceDebugOutput();

// Dates, calendars and the toolkit's own dialogs and buttons in Spanish of
// Argentina ("Aceptar", "Cancelar", "Abrir"). Numbers stay locale-free.
// Call once the application object exists; returns whether the toolkit's
// translations were found.
bool useArgentineSpanish();

// Carries the two old onboarding flags over to the screen-guide keys, once.
void migrateGuidePreferences(prefs::Preferences& prefs);

}  // namespace bk::app
