// SPDX-License-Identifier: MIT
// GIO's settings calls, taken from GIO once something first needs them:
// binding GNOME's shortcuts, and the window on GNOME, which looks whether
// they are bound. A run on X11 does not map GIO and what it links.
#pragma once

// GIO before Qt: GLib's headers name struct members "signals", which Qt
// defines as a keyword macro.
#include <gio/gio.h>

struct GSettingsApi {
    decltype(&g_object_unref) objectUnref;
    decltype(&g_settings_get_string) settingsGetString;
    decltype(&g_settings_get_strv) settingsGetStrv;
    decltype(&g_settings_is_writable) settingsIsWritable;
    decltype(&g_settings_new_full) settingsNewFull;
    decltype(&g_settings_reset) settingsReset;
    decltype(&g_settings_schema_get_key) settingsSchemaGetKey;
    decltype(&g_settings_schema_has_key) settingsSchemaHasKey;
    decltype(&g_settings_schema_key_get_value_type) settingsSchemaKeyGetValueType;
    decltype(&g_settings_schema_key_unref) settingsSchemaKeyUnref;
    decltype(&g_settings_schema_list_keys) settingsSchemaListKeys;
    decltype(&g_settings_schema_source_get_default) settingsSchemaSourceGetDefault;
    decltype(&g_settings_schema_source_lookup) settingsSchemaSourceLookup;
    decltype(&g_settings_schema_unref) settingsSchemaUnref;
    decltype(&g_settings_set_string) settingsSetString;
    decltype(&g_settings_set_strv) settingsSetStrv;
    decltype(&g_settings_sync) settingsSync;
};

// The calls, or null where GIO cannot be loaded (then GNOME's settings are
// out of reach as where their schemas are not installed).
const GSettingsApi *gsettingsApi();
