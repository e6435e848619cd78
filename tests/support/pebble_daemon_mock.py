'''python3-dbusmock template: the Linux Pebble daemon (org.cobble.Daemon on
the session bus), written from the interface its project publishes, with a
watch behind it. Tests drive it through a test interface of its own:
Sent() lists every SendAppMessage call as JSON, SetConnected() takes the
watch out of range and back, SetDelay() makes SendAppMessage hang,
EmitAppMessage() sends a dictionary built from JSON (any tag, key or
payload, bad ones included).
'''

import json
import time

import dbus
import dbus.service

BUS_NAME = 'org.cobble.Daemon'
MAIN_OBJ = '/org/cobble/Daemon'
MAIN_IFACE = 'org.cobble.Daemon'
SYSTEM_BUS = False
TEST_IFACE = 'com.Quorvex.Test.PebbleDaemon'

UNSIGNED_TAGS = ('u8', 'u16', 'u32', 'uint')


def load(mock, parameters):
    mock.sent = []
    mock.txn = 0
    mock.delay = 0.0
    mock.AddProperties(MAIN_IFACE, {
        'Connected': dbus.Boolean(parameters.get('connected', True)),
        'BatteryLevel': dbus.Int16(-1),
        'WatchAddress': dbus.String('AA:BB:CC:DD:EE:FF'),
    })
    mock.AddMethods(MAIN_IFACE, [
        ('LaunchApp', 's', '', ''),
        ('StopApp', 's', '', ''),
        ('Ping', '', 'b', 'ret = self.Get("org.cobble.Daemon", "Connected")'),
    ])


def _plain(value):
    '''A D-Bus payload as JSON: [D-Bus type code, value].'''
    if isinstance(value, dbus.Int32):
        return ['i', int(value)]
    if isinstance(value, dbus.UInt32):
        return ['u', int(value)]
    if isinstance(value, dbus.String):
        return ['s', str(value)]
    if isinstance(value, (dbus.Array, dbus.ByteArray, bytes)):
        return ['ay', [int(b) for b in value]]
    return [type(value).__name__, str(value)]


@dbus.service.method(MAIN_IFACE, in_signature='sa{i(sv)}b', out_signature='u')
def SendAppMessage(self, app_uuid, data, wait_ack):
    # A daemon busy with its Bluetooth link answers late, or not at all.
    time.sleep(self.delay)
    record = {
        'uuid': str(app_uuid),
        'wait_ack': bool(wait_ack),
        'data': {str(int(key)): [str(tag)] + _plain(value) for key, (tag, value) in data.items()},
    }
    if not self.Get(MAIN_IFACE, 'Connected'):
        record['refused'] = True
        self.sent.append(record)
        raise dbus.exceptions.DBusException('watch is not connected', name=MAIN_IFACE + '.NotConnected')
    # The daemon's transaction ids are the watch protocol's single byte.
    self.txn = (self.txn + 1) % 256
    record['txn'] = self.txn
    self.sent.append(record)
    return dbus.UInt32(self.txn)


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='s')
def Sent(self):
    return json.dumps(self.sent)


@dbus.service.method(TEST_IFACE, in_signature='d', out_signature='')
def SetDelay(self, seconds):
    self.delay = seconds


@dbus.service.method(TEST_IFACE, in_signature='b', out_signature='')
def SetConnected(self, connected):
    self.UpdateProperties(MAIN_IFACE, {'Connected': dbus.Boolean(connected)})
    self.EmitSignal(MAIN_IFACE, 'ConnectionChanged', 'b', [dbus.Boolean(connected)])


def _wire_value(tag, value):
    '''The payload's D-Bus type follows the JSON value (so that a test can
    send a payload that does not match its tag), its width the tag.'''
    if isinstance(value, list):
        return dbus.Array([dbus.Byte(b) for b in value], signature='y', variant_level=1)
    if isinstance(value, str):
        return dbus.String(value, variant_level=1)
    if tag in UNSIGNED_TAGS:
        return dbus.UInt32(value, variant_level=1)
    return dbus.Int32(value, variant_level=1)


@dbus.service.method(TEST_IFACE, in_signature='ss', out_signature='')
def EmitAppMessage(self, app_uuid, entries):
    '''entries: JSON {"key": ["tag", value]}.'''
    data = dbus.Dictionary({}, signature='i(sv)')
    for key, (tag, value) in json.loads(entries).items():
        data[dbus.Int32(int(key))] = dbus.Struct((dbus.String(tag), _wire_value(tag, value)), signature='sv')
    self.EmitSignal(MAIN_IFACE, 'AppMessageReceived', 'sa{i(sv)}', [dbus.String(app_uuid), data])
