#pragma once

#include <QString>

// How a desktop application appears on the watch. Well-known applications
// take the identity of their kind (every mail client is the watch's "Email"
// account), through the icon file name the account tables know; any other
// application is an account of its own name with the Notifications picture.
struct AppIdentity
{
    QString icon;        // the icon path the account tables read; empty for an unknown application
    QString accountName; // the application's own name
    // The key its notifications are counted under: applications of one kind
    // share their account, so their notifications add up.
    QString countKey() const { return icon.isEmpty() ? accountName : icon; }
};

// By the "desktop-entry" hint first, then the application name. Both are
// compared without case; a desktop entry also by its last dotted part
// ("org.mozilla.Thunderbird" is "thunderbird").
AppIdentity identifyApp(const QString &appName, const QString &desktopEntry);
