#pragma once

#include "PreferencesPage.h"

struct PreferencesContext;

// The sections the window shows, one page each, built with the context's managers.
PreferencesPages makePreferencesPages(const PreferencesContext &context);
