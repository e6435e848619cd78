#include "notificationbanners.h"

#include "common/logging.h"

// GLib's headers name a structure field "signals", which Qt defines away.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {
const char *const kSchema = "org.gnome.desktop.notifications";
const char *const kKey = "show-banners";
} // namespace

NotificationBanners::NotificationBanners(QObject *parent)
    : QObject(parent)
{
}

NotificationBanners::~NotificationBanners()
{
    if (m_settings) {
        g_signal_handler_disconnect(m_settings, m_handler);
        g_object_unref(m_settings);
    }
}

bool NotificationBanners::start()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    if (!schema)
        return false;
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    g_settings_schema_unref(schema);
    if (!hasKey)
        return false;
    m_settings = g_settings_new(kSchema);
    m_handler = g_signal_connect(m_settings, "changed::show-banners", G_CALLBACK(&NotificationBanners::onChanged), this);
    read();
    return true;
}

void NotificationBanners::onChanged(GSettings *, const char *, void *self)
{
    static_cast<NotificationBanners *>(self)->read();
}

void NotificationBanners::read()
{
    const bool on = !g_settings_get_boolean(m_settings, kKey);
    if (on == m_doNotDisturb)
        return;
    m_doNotDisturb = on;
    qCInfo(lcPlatform) << "Do not disturb (GNOME notification banners)" << (on ? "on" : "off");
    emit doNotDisturbChanged(on);
}
