// SPDX-License-Identifier: MIT
// GIO's headers before Qt's: GLib names struct members "signals", which Qt
// defines as a keyword macro.
#include "gsettingsapi.h"

#include "gnomeshortcuts.h"
#include "shortcutactions.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <set>

namespace {

// Only reached once open() found GIO.
const GSettingsApi &gsettings()
{
    return *gsettingsApi();
}

const char kMediaKeysSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
// Holds a list of paths, one for each custom shortcut. A shortcut whose path is not in it is not
// in use, whatever is stored at that path.
const char kCustomListKey[] = "custom-keybindings";
// A schema without a fixed path: the same three keys exist once under each shortcut's path.
const char kCustomSchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const char kCustomPathPrefix[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// Huesnap's own custom shortcuts live below these paths and nowhere else:
// unbinding removes exactly them.
const char kOwnPathStem[] = "huesnap-";

// GNOME's own keybinding schemas, whose keys hold accelerators (one, or a
// list): a combination bound there is the desktop's and stays so.
const char *const kDesktopKeybindingSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

// unique_ptr calls its deleter only for a pointer that is not null. A GnomeKeyboardSettings whose
// open() found no GIO is therefore destroyed without reaching gsettings().
struct GObjectUnref {
    void operator()(gpointer object) const { gsettings().objectUnref(object); }
};
using Settings = std::unique_ptr<GSettings, GObjectUnref>;

struct SchemaUnref {
    void operator()(GSettingsSchema *schema) const { gsettings().settingsSchemaUnref(schema); }
};
using Schema = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// Frees the strings as well as the array that holds them, so a Strv suits only arrays that the
// caller owns in full.
struct StrvFree {
    void operator()(gchar **strings) const { g_strfreev(strings); }
};
using Strv = std::unique_ptr<gchar *, StrvFree>;

struct GFree {
    void operator()(gchar *text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// An installed schema, or nothing: GSettings aborts the process on a schema
// it does not know, so every schema is looked up first.
Schema lookupSchema(const char *id)
{
    // GLib gives null here when no compiled schemas are found at all.
    GSettingsSchemaSource *source = gsettings().settingsSchemaSourceGetDefault();
    if (!source)
        return nullptr;
    // TRUE searches the parent sources too, so a schema installed system-wide is found behind a
    // user's own schema directory.
    return Schema(gsettings().settingsSchemaSourceLookup(source, id, TRUE));
}

QString fromUtf8(const gchar *text)
{
    return QString::fromUtf8(text ? text : "");
}

// The key must exist in the schema, because GSettings ends the process on an unknown one. open()
// checks the three keys of custom shortcuts, and desktopBindingOf takes its names from the schema
// itself.
QString stringKey(GSettings *settings, const char *key)
{
    const GText value(gsettings().settingsGetString(settings, key));
    return fromUtf8(value.get());
}

QStringList strvKey(GSettings *settings, const char *key)
{
    const Strv values(gsettings().settingsGetStrv(settings, key));
    // The texts are copied into Qt strings before values frees GLib's array on return.
    QStringList list;
    for (gchar **value = values.get(); value && *value; ++value)
        list.append(fromUtf8(*value));
    return list;
}

// A key combination as GTK's accelerator texts spell it ("<Control>1",
// "<Primary><Shift>exclam"), reduced to what the keyboard sends: modifier
// names in one spelling, the digit key rather than its shifted symbol.
struct Combination {
    // A set, so that order and repetition do not count: "<Shift><Control>1" equals
    // "<Control><Shift>1".
    std::set<QString> modifiers;
    QString key;
    bool operator==(const Combination &other) const { return modifiers == other.modifiers && key == other.key; }
};

// Takes the leading "<...>" groups as modifiers and what follows as the key:
// "<Primary><Shift>exclam" becomes control and shift with key "1". Text without a key, such as an
// empty binding or "<Control>" alone, gives nothing, as does an unclosed "<". Nothing compares
// unequal to every Combination, so an unset shortcut never counts as taking one.
std::optional<Combination> parseAccelerator(const QString &text)
{
    Combination combination;
    QString rest = text.trimmed();
    while (rest.startsWith(QLatin1Char('<'))) {
        const int end = rest.indexOf(QLatin1Char('>'));
        if (end < 0)
            return std::nullopt;
        // In "<Control>1" the ">" is at index 8, so the 7 characters from index 1 are the name.
        QString modifier = rest.mid(1, end - 1).toLower();
        // Aliases are folded into one name. A modifier not listed here stays under its own
        // lower-case name and so still tells two combinations apart.
        if (modifier == QLatin1String("ctrl") || modifier == QLatin1String("primary")
            || modifier == QLatin1String("ctl"))
            modifier = QStringLiteral("control");
        else if (modifier == QLatin1String("mod1"))
            modifier = QStringLiteral("alt");
        else if (modifier == QLatin1String("mod4"))
            modifier = QStringLiteral("super");
        combination.modifiers.insert(modifier);
        rest = rest.mid(end + 1);
    }
    if (rest.isEmpty())
        return std::nullopt;
    // The digits' shifted symbols on a US layout, which GNOME's settings
    // record for Shift and a digit.
    static const char *const kShiftedDigits[] = {"exclam", "at", "numbersign"};
    // Only the digits of the three rows are mapped: "at" becomes shift and "2". Shift is added
    // even if the text did not spell it, since the symbol already implies it.
    for (int digit = 1; digit <= 3; ++digit) {
        if (rest.compare(QLatin1String(kShiftedDigits[digit - 1]), Qt::CaseInsensitive) == 0) {
            combination.modifiers.insert(QStringLiteral("shift"));
            rest = QString::number(digit);
        }
    }
    combination.key = rest.toLower();
    return combination;
}

// The accelerator that GNOME's settings write for an action's keys.
QString acceleratorOf(const ShortcutAction &action)
{
    // An action's keys are one number, with Qt's modifier bits above the key code. Shift and
    // Control are the modifiers that get written out.
    const int modifiers = action.keys & int(Qt::KeyboardModifierMask);
    QString text;
    if (modifiers & int(Qt::SHIFT))
        text += QStringLiteral("<Shift>");
    if (modifiers & int(Qt::CTRL))
        text += QStringLiteral("<Control>");
    // Clearing the modifier bits leaves the key code, which for a digit is its character code:
    // Qt::Key_1 is 0x31, "1". Control, Shift and 1 thus give "<Shift><Control>1".
    return text + QChar(action.keys & ~int(Qt::KeyboardModifierMask));
}

// The path depends on the action's id alone, so a later run finds what an earlier one wrote.
// Changing an id would leave the old path in users' settings, where unbindGnomeShortcuts no longer
// looks for it. GSettings needs the closing slash.
QString ownPath(const ShortcutAction &action)
{
    return QLatin1String(kCustomPathPrefix) + QLatin1String(kOwnPathStem) + QLatin1String(action.id)
        + QLatin1Char('/');
}

// The name GNOME's settings show for it, "Huesnap sample 1".
QString nameOf(const ShortcutAction &action)
{
    // Left untranslated because bindGnomeShortcuts compares it with the stored name: a name that
    // followed the language would make it rewrite shortcuts that are already right.
    return QStringLiteral("Huesnap %1 %2")
        .arg(action.kind == ShortcutAction::Kind::Sample ? QStringLiteral("sample") : QStringLiteral("copy"))
        .arg(action.row);
}

// Both commandOf and runsHuesnapAction take the word from here, so what is written is also what is
// recognised.
QString optionOf(const ShortcutAction &action)
{
    return action.kind == ShortcutAction::Kind::Sample ? QStringLiteral("--sample") : QStringLiteral("--copy");
}

// The command line GNOME runs: the program's path quoted for the shell-like
// parsing of custom shortcuts (g_shell_parse_argv), so that a path with
// spaces or quotes still names the program.
QString commandOf(const QString &programPath, const ShortcutAction &action)
{
    // For /opt/my tools/huesnap and the copy action of row 2 the result is '/opt/my tools/huesnap'
    // --copy 2.
    const GText quoted(g_shell_quote(programPath.toUtf8().constData()));
    return fromUtf8(quoted.get()) + QLatin1Char(' ') + optionOf(action) + QLatin1Char(' ')
        + QString::number(action.row);
}

// Whether a command line runs a Huesnap with this action: an earlier binding
// by hand, or by another installation of the program.
bool runsHuesnapAction(const QString &command, const ShortcutAction &action)
{
    gchar **argv = nullptr;
    // Parsing fails on an empty command or an unclosed quote. argv is then not filled in and there
    // is nothing to free.
    if (!g_shell_parse_argv(command.toUtf8().constData(), nullptr, &argv, nullptr))
        return false;
    const Strv arguments(argv);
    QStringList words;
    for (gchar **word = argv; *word; ++word)
        words.append(fromUtf8(*word));
    // Exactly three words are accepted, so a command with further options or one wrapped in a
    // shell does not count. The program may lie in any directory and its name may go on after the
    // stem: "/opt/Huesnap-test --sample 2" matches the sample action of row 2.
    return words.size() == 3 && QFileInfo(words[0]).fileName().startsWith(QLatin1String("huesnap"), Qt::CaseInsensitive)
        && words[1] == optionOf(action) && words[2] == QString::number(action.row);
}

// A copy of the stored texts at the time of reading; later writes to the settings do not show in
// it.
struct CustomShortcut {
    QString path;
    QString name;
    QString command;
    QString binding;
};

// Wraps the list of custom shortcuts and the access to each one. open() must have returned true
// before another method is called, since the others use list and customSchema unchecked.
class GnomeKeyboardSettings
{
public:
    // False when GNOME's keyboard settings are not installed here.
    bool open()
    {
        // Has to come first: everything below goes through gsettings(), which dereferences this
        // pointer.
        if (!gsettingsApi())
            return false;
        Schema mediaKeys = lookupSchema(kMediaKeysSchema);
        customSchema = lookupSchema(kCustomSchema);
        if (!mediaKeys || !customSchema || !gsettings().settingsSchemaHasKey(mediaKeys.get(), kCustomListKey))
            return false;
        // Checked once here so that read() and the writes can use the three keys without asking
        // again.
        for (const char *key : {"name", "command", "binding"}) {
            if (!gsettings().settingsSchemaHasKey(customSchema.get(), key))
                return false;
        }
        // The null arguments choose the default backend and the schema's own fixed path. The
        // settings object keeps its own reference to the schema, so mediaKeys may be released on
        // return.
        list.reset(gsettings().settingsNewFull(mediaKeys.get(), nullptr, nullptr));
        return true;
    }

    QStringList paths() const { return strvKey(list.get(), kCustomListKey); }

    bool setPaths(const QStringList &paths)
    {
        // bytes owns the UTF-8 texts that values merely points into, so it has to live until the
        // call below returns.
        std::vector<QByteArray> bytes;
        std::vector<const gchar *> values;
        for (const QString &path : paths)
            bytes.push_back(path.toUtf8());
        for (const QByteArray &path : bytes)
            values.push_back(path.constData());
        // GLib finds the end of the array by this null; an empty list is passed as the null alone.
        values.push_back(nullptr);
        return gsettings().settingsSetStrv(list.get(), kCustomListKey, values.data());
    }

    bool writable() const { return gsettings().settingsIsWritable(list.get(), kCustomListKey); }

    // The schema has no path of its own, so each shortcut needs an object made for its path. The
    // path must already be well formed.
    Settings custom(const QString &path) const
    {
        return Settings(gsettings().settingsNewFull(customSchema.get(), nullptr, path.toUtf8().constData()));
    }

    CustomShortcut read(const QString &path) const
    {
        const Settings settings = custom(path);
        return {path, stringKey(settings.get(), "name"), stringKey(settings.get(), "command"),
                stringKey(settings.get(), "binding")};
    }

    // A combination that GNOME itself binds: "schema key", or empty.
    QString desktopBindingOf(const Combination &wanted) const
    {
        // Walks every string and string-list key of the installed schemas and stops at the first
        // match, so only one holder of the combination is reported.
        for (const char *schemaId : kDesktopKeybindingSchemas) {
            const Schema schema = lookupSchema(schemaId);
            // A schema that is not installed binds nothing, so the search goes on with the next.
            if (!schema)
                continue;
            const Settings settings(gsettings().settingsNewFull(schema.get(), nullptr, nullptr));
            const Strv keys(gsettings().settingsSchemaListKeys(schema.get()));
            for (gchar **key = keys.get(); key && *key; ++key) {
                GSettingsSchemaKey *schemaKey = gsettings().settingsSchemaGetKey(schema.get(), *key);
                const GVariantType *type = gsettings().settingsSchemaKeyGetValueType(schemaKey);
                QStringList accelerators;
                // The type is asked first because reading a key as the wrong type is an error in
                // GSettings. Other types leave the list empty. The list of custom shortcut paths
                // passes as a string list too, but a path never equals a digit key.
                if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING))
                    accelerators.append(stringKey(settings.get(), *key));
                else if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY))
                    accelerators = strvKey(settings.get(), *key);
                // type belongs to schemaKey, so the key is released only after the last look at
                // it.
                gsettings().settingsSchemaKeyUnref(schemaKey);
                for (const QString &accelerator : accelerators) {
                    if (parseAccelerator(accelerator) == wanted)
                        return QStringLiteral("%1 %2").arg(QLatin1String(schemaId), QLatin1String(*key));
                }
            }
        }
        return QString();
    }

private:
    // Kept as long as the object lives, because custom() needs it for each path it opens.
    Schema customSchema;
    Settings list;
};

QString notInstalledLine()
{
    return QCoreApplication::translate("GnomeShortcuts",
                                       "GNOME's keyboard shortcut settings (%1) are not installed here; bind "
                                       "the keys in the desktop's own keyboard settings instead")
        .arg(QLatin1String(kMediaKeysSchema));
}

QString notWritableLine()
{
    return QCoreApplication::translate("GnomeShortcuts",
                                       "GNOME's custom keyboard shortcuts cannot be changed here (the setting is "
                                       "locked or not writable)");
}

// Callers return this in place of the report they were building, so lines already gathered are
// dropped and only the reason remains.
ShortcutBindingReport notPossible(const QString &line)
{
    ShortcutBindingReport report;
    report.status = ShortcutBindingReport::Status::NotPossible;
    report.problemLines.append(line);
    return report;
}

// Writes go out asynchronously (dconf): the command must not end before them.
void settle()
{
    gsettings().settingsSync();
}

} // namespace

ShortcutBindingReport bindGnomeShortcuts(const QString &programPath)
{
    GnomeKeyboardSettings settings;
    if (!settings.open())
        return notPossible(notInstalledLine());
    ShortcutBindingReport report;
    QStringList paths = settings.paths();
    // The list as it was found, kept to tell at the end whether paths has grown.
    const QStringList before = paths;
    QList<CustomShortcut> others;
    for (const QString &path : before) {
        // GSettings ends the process on a malformed path: such an entry,
        // which GNOME cannot use either, is skipped.
        const bool valid = path.startsWith(QLatin1Char('/')) && path.endsWith(QLatin1Char('/'))
            && !path.contains(QLatin1String("//"));
        // Huesnap's own paths are left out, so a shortcut from an earlier run is never taken for
        // somebody else's.
        if (valid && !path.startsWith(QLatin1String(kCustomPathPrefix) + QLatin1String(kOwnPathStem)))
            others.append(settings.read(path));
    }
    bool changed = false;
    for (const ShortcutAction &action : shortcutActions()) {
        const QString keys = shortcutKeysText(action);
        const QString path = ownPath(action);
        const QString command = commandOf(programPath, action);
        if (paths.contains(path)) {
            const CustomShortcut own = settings.read(path);
            // A different program path or name, or an emptied binding, falls through to the write
            // below. That refreshes the shortcut where it is, and the list keeps its length.
            if (own.command == command && own.name == nameOf(action) && !own.binding.isEmpty()) {
                report.doneLines.append(
                    QCoreApplication::translate("GnomeShortcuts", "%1 already runs %2").arg(keys, command));
                continue;
            }
        } else {
            // The accelerator ends in the action's key character, so parsing gives a value and it
            // can be dereferenced at once.
            const Combination wanted = *parseAccelerator(acceleratorOf(action));
            // Points into others, which must not change while this is in use.
            const CustomShortcut *taken = nullptr;
            for (const CustomShortcut &other : others) {
                if (parseAccelerator(other.binding) == wanted) {
                    taken = &other;
                    break;
                }
            }
            // Asked before the conflict below: a shortcut made by hand that already does this job
            // is a success, not a taken key.
            if (taken && runsHuesnapAction(taken->command, action)) {
                report.doneLines.append(QCoreApplication::translate("GnomeShortcuts",
                                                                    "%1 already runs %2 (the custom shortcut \"%3\"); "
                                                                    "left as it is")
                                            .arg(keys, taken->command, taken->name));
                continue;
            }
            if (taken) {
                // Only this action is given up; the loop goes on and binds whichever others are
                // free.
                report.status = ShortcutBindingReport::Status::Partly;
                report.problemLines.append(QCoreApplication::translate("GnomeShortcuts",
                                                                       "%1 is taken by the custom shortcut \"%2\" "
                                                                       "(%3); left as it is, so %1 does not run %4")
                                               .arg(keys, taken->name, taken->command, command));
                continue;
            }
            // Comes after the custom shortcuts because it is the costly search, reading every key
            // of several schemas.
            const QString desktop = settings.desktopBindingOf(wanted);
            if (!desktop.isEmpty()) {
                report.status = ShortcutBindingReport::Status::Partly;
                report.problemLines.append(QCoreApplication::translate("GnomeShortcuts",
                                                                       "%1 is taken by GNOME's own shortcut %2; left "
                                                                       "as it is, so %1 does not run %3")
                                               .arg(keys, desktop, command));
                continue;
            }
        }
        // The shortcut is complete before its path enters the list, which
        // GNOME watches: it never sees a shortcut without its command.
        const Settings own = settings.custom(path);
        // The chain stops at the first write that is refused, so a locked key ends the attempt.
        const bool written = gsettings().settingsSetString(own.get(), "name", nameOf(action).toUtf8().constData())
            && gsettings().settingsSetString(own.get(), "command", command.toUtf8().constData())
            && gsettings().settingsSetString(own.get(), "binding", acceleratorOf(action).toUtf8().constData());
        // Paths added in this run are not in the stored list yet, since setPaths runs after the
        // loop, so GNOME does not pick up the new shortcuts left half done.
        if (!written) {
            settle();
            return notPossible(notWritableLine());
        }
        // A refreshed shortcut is listed already and must not be entered twice.
        if (!paths.contains(path))
            paths.append(path);
        changed = true;
        report.doneLines.append(QCoreApplication::translate("GnomeShortcuts", "%1 now runs %2").arg(keys, command));
    }
    // The list is written only if it grew. With two foreign entries and six new shortcuts, paths
    // has eight entries against two in before, and is stored; if only existing shortcuts were
    // refreshed, the two are equal and the write is skipped.
    const bool listed = !changed || paths == before || settings.setPaths(paths);
    settle();
    return listed ? report : notPossible(notWritableLine());
}

ShortcutBindingReport unbindGnomeShortcuts()
{
    GnomeKeyboardSettings settings;
    if (!settings.open())
        return notPossible(notInstalledLine());
    ShortcutBindingReport report;
    QStringList paths = settings.paths();
    QStringList removed;
    for (const ShortcutAction &action : shortcutActions()) {
        const QString path = ownPath(action);
        // removeAll also drops repeated entries, and returns 0 for a path that was not listed. So
        // far only the copy in memory changes.
        if (paths.removeAll(path) == 0)
            continue;
        removed.append(path);
        report.doneLines.append(QCoreApplication::translate("GnomeShortcuts", "%1 no longer runs Huesnap")
                                    .arg(shortcutKeysText(action)));
    }
    // Returns before asking whether the setting is writable, so having nothing to remove counts as
    // done even where it is locked.
    if (removed.isEmpty()) {
        report.doneLines.append(
            QCoreApplication::translate("GnomeShortcuts", "no shortcuts of Huesnap are bound; nothing to remove"));
        return report;
    }
    // Out of the list first, which GNOME watches, then the shortcuts' keys.
    if (!settings.writable() || !settings.setPaths(paths))
        return notPossible(notWritableLine());
    for (const QString &path : removed) {
        const Settings own = settings.custom(path);
        // A reset drops the stored value instead of storing an empty one, so nothing of the
        // shortcut stays behind in the user's settings.
        for (const char *key : {"name", "command", "binding"})
            gsettings().settingsReset(own.get(), key);
    }
    settle();
    return report;
}

// One action that is unlisted, has no key or runs something else makes the answer false. Only
// Huesnap's own paths are looked at: a shortcut made by hand, which bindGnomeShortcuts would
// accept, does not count here.
bool gnomeShortcutsBound()
{
    GnomeKeyboardSettings settings;
    if (!settings.open())
        return false;
    const QStringList paths = settings.paths();
    for (const ShortcutAction &action : shortcutActions()) {
        const QString path = ownPath(action);
        if (!paths.contains(path))
            return false;
        const CustomShortcut own = settings.read(path);
        if (own.binding.isEmpty() || !runsHuesnapAction(own.command, action))
            return false;
    }
    return true;
}
