// SPDX-License-Identifier: MIT
#pragma once

// GNOME's custom keyboard shortcuts as the tests set and read them: the
// list of custom shortcut paths and each one's name, command and binding,
// through GIO's own parsers (GVariant text, shell-like command lines).
// GIO before Qt: GLib's headers name struct members "signals".

#include <gio/gio.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace gnomesettings {

inline const QString kMediaKeysSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
inline const QString kCustomSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
inline const QString kCustomFolder = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
inline const QString kOwnPathStem = kCustomFolder + QStringLiteral("huesnap-");

// The lines a command wrote, one per outcome.
inline QStringList reportLines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A custom shortcut of the user's own, as GNOME's settings write it.
struct CustomShortcut {
    QString path;
    QString name;
    QString command;
    QString binding;
};

// The words GNOME runs for a custom shortcut's command line, nothing for one
// that does not parse.
inline QStringList commandWords(const QString &command)
{
    gchar **argv = nullptr;
    if (!g_shell_parse_argv(command.toUtf8().constData(), nullptr, &argv, nullptr))
        return {};
    QStringList words;
    for (gchar **word = argv; *word; ++word)
        words.append(QString::fromUtf8(*word));
    g_strfreev(argv);
    return words;
}

// A GVariant text ("'<Control>1'", "['/a/', '/b/']") as strings; empty for
// anything else.
inline QStringList variantStrings(const QString &text)
{
    GVariant *value = g_variant_parse(nullptr, text.toUtf8().constData(), nullptr, nullptr, nullptr);
    QStringList strings;
    if (!value)
        return strings;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        strings.append(QString::fromUtf8(g_variant_get_string(value, nullptr)));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        const gchar **items = g_variant_get_strv(value, nullptr);
        for (const gchar **item = items; *item; ++item)
            strings.append(QString::fromUtf8(*item));
        g_free(items);
    }
    g_variant_unref(value);
    return strings;
}

// Quotes a string as GVariant text.
inline QString variantText(const QString &text)
{
    GVariant *value = g_variant_ref_sink(g_variant_new_string(text.toUtf8().constData()));
    gchar *printed = g_variant_print(value, FALSE);
    const QString result = QString::fromUtf8(printed);
    g_free(printed);
    g_variant_unref(value);
    return result;
}

inline QString variantText(const QStringList &texts)
{
    QStringList items;
    for (const QString &text : texts)
        items.append(variantText(text));
    return QStringLiteral("[%1]").arg(items.join(QStringLiteral(", ")));
}

// Whether a schema is installed where GSettings looks for it in this process.
inline bool schemaInstalled(const QString &id)
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema =
        source ? g_settings_schema_source_lookup(source, id.toUtf8().constData(), TRUE) : nullptr;
    if (schema)
        g_settings_schema_unref(schema);
    return schema != nullptr;
}

// `gsettings` of the session, run with environment: one key's GVariant text,
// or a key set; a relocatable schema takes "schema:path".
inline QString gsettingsRun(const QStringList &arguments,
                            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                            bool *ok = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("gsettings"), arguments);
    const bool ended = process.waitForFinished(15000);
    if (ok)
        *ok = ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString customSchemaAt(const QString &path)
{
    return kCustomSchema + QLatin1Char(':') + path;
}

// The user's list of custom shortcut paths.
inline QStringList customPaths(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return variantStrings(
        gsettingsRun({QStringLiteral("get"), kMediaKeysSchema, QStringLiteral("custom-keybindings")}, environment));
}

inline CustomShortcut customShortcut(const QString &path,
                                     const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    const auto key = [&](const char *name) {
        return variantStrings(
                   gsettingsRun({QStringLiteral("get"), customSchemaAt(path), QLatin1String(name)}, environment))
            .value(0);
    };
    return {path, key("name"), key("command"), key("binding")};
}

// The list and every listed shortcut as one text: what "changes nothing" is
// checked against.
inline QString customShortcutsText(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QString text;
    for (const QString &path : customPaths(environment)) {
        const CustomShortcut shortcut = customShortcut(path, environment);
        text += QStringLiteral("%1 name=%2 command=%3 binding=%4\n")
                    .arg(path, shortcut.name, shortcut.command, shortcut.binding);
    }
    return text;
}

// Adds a custom shortcut of the user's own at the end of the list, as
// GNOME's settings do: the shortcut first, then its path in the list.
inline bool addCustomShortcut(const CustomShortcut &shortcut,
                              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    bool ok = true;
    const auto set = [&](const char *key, const QString &value) {
        bool done = false;
        gsettingsRun({QStringLiteral("set"), customSchemaAt(shortcut.path), QLatin1String(key), variantText(value)},
                     environment, &done);
        ok = ok && done;
    };
    set("name", shortcut.name);
    set("command", shortcut.command);
    set("binding", shortcut.binding);
    const QStringList paths = customPaths(environment) << shortcut.path;
    bool listed = false;
    gsettingsRun({QStringLiteral("set"), kMediaKeysSchema, QStringLiteral("custom-keybindings"), variantText(paths)},
                 environment, &listed);
    return ok && listed;
}

} // namespace gnomesettings
