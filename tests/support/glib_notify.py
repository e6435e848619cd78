'''Sends or withdraws one notification through GLib's own API, as a GNOME
application does: glib_notify.py APP_ID send|withdraw NOTIFICATION_ID.
GLib picks org.gtk.Notifications when that name has an owner.'''

import sys

import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio  # noqa: E402

app_id, action, notification_id = sys.argv[1:4]
app = Gio.Application(application_id=app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)
app.register(None)
if action == 'send':
    app.send_notification(notification_id, Gio.Notification.new('New mail'))
else:
    app.withdraw_notification(notification_id)
app.get_dbus_connection().flush_sync(None)
