#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The keys of the settings file that the service and the companion UI
// share, with the type each holds. glimmora-ctl lists and sets them.
namespace SettingKeys {

enum class Type { Bool, Number, Text, TextList, NumberList, DateTime };

struct Key
{
    const char *name;
    Type type;
    const char *meaning;
    // The command the companion UI sends after writing the key, so that a
    // running service follows at once; empty when it reads the key itself.
    const char *command;
};

const QList<Key> &all();
const Key *find(const QString &name);
QString typeName(Type type);

// The text a user typed as a value of the type: "true"/"false", a number,
// any text, or a list (a JSON array, or values separated by commas).
std::optional<QVariant> parse(Type type, const QString &text, QString *problem);

} // namespace SettingKeys
