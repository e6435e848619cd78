#include "appidentities.h"

#include <QLatin1String>

#include <initializer_list>

namespace {

struct KnownKind
{
    const char *icon;
    std::initializer_list<const char *> names; // lower case
};

// Icon paths as the account tables read them: "envelope.png" is "Email",
// "ic_textmessage.png" is "Text Messages", "fbmessenger/acc_uncolored.png"
// is "Messenger", and so on.
const KnownKind kKinds[] = {
    {"envelope.png",
     {"thunderbird", "net.thunderbird.thunderbird", "betterbird", "geary", "evolution", "kmail", "kmail2",
      "mailspring", "claws-mail", "claws mail", "sylpheed", "trojita", "evolution-mail",
      "electron-mail", "mutt", "neomutt", "aerc"}},
    {"ic_textmessage.png",
     {"chatty", "chats", "sm.puri.chatty", "spacebar", "org.kde.spacebar", "kaidan", "dino",
      "fractal", "neochat", "flare", "axolotl", "signal", "signal-desktop", "org.signal.signal", "telegram",
      "telegramdesktop", "telegram desktop", "org.telegram.desktop", "gajim"}},
    {"ic_calls.png", {"calls", "org.gnome.calls", "dialer", "plasmaphonedialer", "org.kde.phone.dialer",
                      "org.kde.plasma.dialer"}},
    {"wa.png", {"whatsapp", "whatsapp for linux", "whatsapp-for-linux", "whatsappforlinux", "zapzap",
                "com.rtosta.zapzap", "whatsie", "whatsdesk", "karere"}},
    {"facebook.png", {"facebook"}},
    {"fbmessenger/acc_uncolored.png", {"caprine", "messenger", "com.sindresorhus.caprine"}},
    {"ic_twitter.png", {"twitter", "cawbird", "corebird", "tweetdeck"}},
    {"ic_linked_in.png", {"linkedin"}},
};

// The watch's accounts whose row an icon names. An unknown application of
// exactly such a name lands in that row, so it must count there too, or the
// two would overwrite each other's count.
struct AccountIcon
{
    const char *accountName;
    const char *icon;
};
const AccountIcon kAccountIcons[] = {
    {"Email", "envelope.png"},           {"Notifications", "notifications.png"},
    {"Text Messages", "ic_textmessage.png"}, {"Voicemail", "voicemail_account.png"},
    {"PIN Messages", "ic_pin.png"},      {"BBM", "bbm_account.png"},
    {"Foursquare", "bb.png"},            {"Calls", "ic_calls.png"},
    {"Facebook", "facebook.png"},        {"LinkedIn", "ic_linked_in.png"},
    {"Twitter", "ic_twitter.png"},       {"WhatsApp", "wa.png"},
};

const char *iconOfAccount(const QString &name)
{
    for (const AccountIcon &account : kAccountIcons)
        if (name == QLatin1String(account.accountName))
            return account.icon;
    return nullptr;
}

const char *kindOf(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    for (const KnownKind &kind : kKinds) {
        for (const char *name : kind.names) {
            if (text == QLatin1String(name))
                return kind.icon;
        }
    }
    return nullptr;
}

const char *kindOfDesktopEntry(QString entry)
{
    entry = entry.toLower();
    if (entry.endsWith(QLatin1String(".desktop")))
        entry.chop(8);
    if (const char *icon = kindOf(entry))
        return icon;
    return kindOf(entry.section(QLatin1Char('.'), -1));
}

// An application's name becomes an account name, which the notification
// bar's text and the UI's table must carry: no control characters, no ":",
// no leading "[", "-" or "@", and short.
QString accountNameOf(const QString &text)
{
    constexpr int kMaxNameLength = 64;
    qsizetype length = qMin<qsizetype>(text.size(), kMaxNameLength);
    // Never between the two halves of a character beyond the basic plane.
    if (length < text.size() && length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    QString name;
    for (const QChar c : text.left(length))
        name += (c.category() == QChar::Other_Control || c == QLatin1Char(':')) ? QLatin1Char(' ') : c;
    name = name.simplified();
    while (!name.isEmpty() && QStringLiteral("[-@").contains(name.at(0)))
        name = name.mid(1).trimmed();
    return name;
}

} // namespace

AppIdentity identifyApp(const QString &appName, const QString &desktopEntry)
{
    const QString name = accountNameOf(appName.trimmed().isEmpty() ? desktopEntry : appName);
    const char *icon = kindOfDesktopEntry(desktopEntry.trimmed());
    if (!icon)
        icon = kindOf(appName.trimmed().toLower());
    if (!icon)
        icon = iconOfAccount(name);
    if (icon)
        return {QString::fromLatin1(icon), name};
    // A nameless application still needs an account: the general one.
    if (name.isEmpty())
        return {QStringLiteral("notifications.png"), QString()};
    return {QString(), name};
}
