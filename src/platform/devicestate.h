#pragma once

// Device state values as the platform reports them.
namespace DeviceLockState {
enum Type { Unknown = 0, Unlocked = 1, ScreenLocked = 2, PasswordLocked = 3 };
}

namespace BatteryChargingState {
enum Type { Unknown = 0, NotCharging = 1, Charging = 2, Discharging = 3, Full = 4 };
}
