// SPDX-License-Identifier: MIT
// GIO loaded through QLibrary, its settings calls resolved once.
#include "gsettingsapi.h"

#include <QLibrary>

#include <optional>
#include <type_traits>

namespace {

std::optional<GSettingsApi> loadGSettingsApi()
{
    // Never unloaded: GIO registers types with GLib's type system, which
    // outlives any use of it.
    QLibrary gio(QStringLiteral("gio-2.0"), 0);
    // No GIO is an ordinary outcome here, reported as an empty result.
    if (!gio.load())
        return std::nullopt;
    GSettingsApi api = {};
    bool complete = true;
    // The generic parameter takes each member by reference with its own function type, so one
    // lambda fills them all and the cast follows the declaration in GSettingsApi.
    const auto resolve = [&](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(gio.resolve(name));
        // One name that is not found makes this false for good.
        complete = complete && function;
    };
    // Belongs to GObject, which GIO links, so it is found through GIO's handle.
    resolve(api.objectUnref, "g_object_unref");
    resolve(api.settingsGetString, "g_settings_get_string");
    resolve(api.settingsGetStrv, "g_settings_get_strv");
    resolve(api.settingsIsWritable, "g_settings_is_writable");
    resolve(api.settingsNewFull, "g_settings_new_full");
    resolve(api.settingsReset, "g_settings_reset");
    resolve(api.settingsSchemaGetKey, "g_settings_schema_get_key");
    resolve(api.settingsSchemaHasKey, "g_settings_schema_has_key");
    resolve(api.settingsSchemaKeyGetValueType, "g_settings_schema_key_get_value_type");
    resolve(api.settingsSchemaKeyUnref, "g_settings_schema_key_unref");
    resolve(api.settingsSchemaListKeys, "g_settings_schema_list_keys");
    resolve(api.settingsSchemaSourceGetDefault, "g_settings_schema_source_get_default");
    resolve(api.settingsSchemaSourceLookup, "g_settings_schema_source_lookup");
    resolve(api.settingsSchemaUnref, "g_settings_schema_unref");
    resolve(api.settingsSetString, "g_settings_set_string");
    resolve(api.settingsSetStrv, "g_settings_set_strv");
    resolve(api.settingsSync, "g_settings_sync");
    // All or nothing: callers use the pointers without testing each one.
    if (!complete)
        return std::nullopt;
    return api;
}

} // namespace

const GSettingsApi *gsettingsApi()
{
    // Loaded at the first call only. A failure is remembered too, and the returned pointer stays
    // valid until the process ends.
    static const std::optional<GSettingsApi> api = loadGSettingsApi();
    return api ? &*api : nullptr;
}
