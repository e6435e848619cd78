// Account names from hub icons, and the watchface icon number of each name.

#include "service.h"

namespace {

// One rule of the icon table: the icon's file name must equal `file` (when
// given) and the whole icon path must contain `pathText` (when given).
struct IconRule
{
    const char *file;
    const char *pathText;
    Qt::CaseSensitivity pathCase;
    const char *name;
};

// Evaluated from top to bottom; the first rule that holds names the account.
const IconRule kIconRules[] = {
    {"bbm_account.png", nullptr, Qt::CaseSensitive, "BBM"},
    {"acc_uncolored.png", "Blaq", Qt::CaseSensitive, "Blaq"},
    {"ic_calls.png", nullptr, Qt::CaseSensitive, "Calls"},
    {"bb.png", nullptr, Qt::CaseSensitive, "Foursquare"},
    {"envelope.png", nullptr, Qt::CaseSensitive, "Email"},
    {"acc_uncolored.png", "face10", Qt::CaseSensitive, "Face10"},
    {"facebook.png", nullptr, Qt::CaseSensitive, "Facebook"},
    {"acc_uncolored.png", "fbmessenger", Qt::CaseSensitive, "Messenger"},
    {"acc_uncolored.png", "just10", Qt::CaseSensitive, "Just10"},
    {"ic_linked_in.png", nullptr, Qt::CaseSensitive, "LinkedIn"},
    {"notifications.png", nullptr, Qt::CaseSensitive, "Notifications"},
    {"ic_pin.png", nullptr, Qt::CaseSensitive, "PIN Messages"},
    {"ic_textmessage.png", nullptr, Qt::CaseSensitive, "Text Messages"},
    {"ic_twitter.png", nullptr, Qt::CaseSensitive, "Twitter"},
    {nullptr, "vk10", Qt::CaseInsensitive, "VK10"},
    {"voicemail_account.png", nullptr, Qt::CaseSensitive, "Voicemail"},
    {"wa.png", nullptr, Qt::CaseSensitive, "WhatsApp"},
};

// One rule of the name table: the name equals `text`, or, for a search
// rule, contains it in any letter case.
struct NameRule
{
    enum Match { Exact, Contains } match;
    const char *text;
    int number;
};

const NameRule kNameRules[] = {
    {NameRule::Exact, "BBM", 20},
    {NameRule::Exact, "Calls", 21},
    {NameRule::Exact, "Email", 22},
    {NameRule::Exact, "Facebook", 23},
    {NameRule::Exact, "LinkedIn", 24},
    {NameRule::Exact, "Notifications", 25},
    {NameRule::Exact, "PIN Messages", 26},
    {NameRule::Exact, "Text Messages", 27},
    {NameRule::Exact, "Messages texte", 27},
    {NameRule::Exact, "Twitter", 28},
    {NameRule::Exact, "Voicemail", 29},
    {NameRule::Exact, "WhatsApp", 30},
    {NameRule::Contains, "Blaq", 32},
    {NameRule::Contains, "Slack", 33},
    {NameRule::Contains, "s10", 33},
    {NameRule::Contains, "Hg10", 38},
    {NameRule::Contains, "iGrann", 34},
    {NameRule::Contains, "inst10", 34},
    {NameRule::Contains, "QuickPost", 35},
    {NameRule::Contains, "Twittly", 36},
    {NameRule::Contains, "WeChat", 37},
    {NameRule::Contains, "Google Talk", 39},
    {NameRule::Contains, "Foursquare", 42},
    {NameRule::Contains, "Face10", 43},
    {NameRule::Contains, "Just10", 44},
    {NameRule::Contains, "VK10", 45},
    {NameRule::Contains, "Messenger", 46},
};

// Unknown accounts are drawn with the picture of "Notifications".
constexpr int kUnknownAccountNumber = 25;

} // namespace

QString Service::getAccountNameFromIcon(const QString &icon, const QString &accountName)
{
    const QString file = icon.split(QLatin1Char('/')).last();
    for (const IconRule &rule : kIconRules) {
        if (rule.file && file != QLatin1String(rule.file))
            continue;
        if (rule.pathText && !icon.contains(QLatin1String(rule.pathText), rule.pathCase))
            continue;
        return QString::fromLatin1(rule.name);
    }
    return accountName;
}

int Service::getAccountKey(const QString &accountName)
{
    for (const NameRule &rule : kNameRules) {
        const QLatin1String text(rule.text);
        const bool holds = rule.match == NameRule::Exact ? accountName == text
                                                         : accountName.contains(text, Qt::CaseInsensitive);
        if (holds)
            return rule.number;
    }
    return kUnknownAccountNumber;
}
