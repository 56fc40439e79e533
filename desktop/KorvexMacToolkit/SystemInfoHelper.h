#pragma once
// Facts about this machine and its system, read from small system files:
// the OS from os-release, the model from DMI (/sys/class/dmi/id), the
// machine's serial number from /etc/machine-id (hashed), Bluetooth adapters from
// /sys/class/bluetooth.
//
// Guarantees: any thread; nothing throws; each file is read only when it is a
// regular file and only up to a bound of a few kilobytes; a missing or odd
// file gives the documented fallback.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class SystemInfoHelper {
public:
    // GetOSVersion(), a blank and GetMachineSerialNumber().
    static std::string GetSystemInfo();
    // The system's pretty name from os-release (such as
    // "Debian GNU/Linux 12 (bookworm)"); else its name and version; else "Linux".
    static std::string GetOSVersion();
    // This machine's serial number for this product: 32 lower-case hex
    // digits derived from the machine id by a keyed hash, stable for the
    // machine and not revealing the machine id itself; "unknown" without a
    // well-formed machine id.
    static std::string GetMachineSerialNumber();
    // The serial number GetMachineSerialNumber() gives for MACHINEID.
    static std::string applicationSpecificId(const std::string& machineId);
    // The DMI product name (such as "ThinkPad X1 Carbon Gen 9"), or "unknown".
    static std::string GetMachineModel();

    // The parts of os-release's VERSION_ID ("12" gives 12, 0, 0); -1 for all
    // three when there is no numeric version.
    static int getOSMajorVersion();
    static int getOSMinorVersion();
    static int getOSBugfixVersion();

    // Bluetooth LE needs no particular system version here: the same as
    // isBTLEAvailable().
    static bool isBTLESupportByOS();
    // Whether the kernel knows a Bluetooth adapter (an "hci" device).
    static bool isBTLEAvailable();

    // At most MAXBYTES of the regular file PATH; no value when it cannot be
    // read (a FIFO or device in its place is not waited on).
    static std::optional<std::string> readSystemFile(const std::string& path, size_t maxBytes);
    // The value of KEY in os-release, unquoted but not cleaned; no value
    // without the file or the key.
    static std::optional<std::string> osReleaseField(std::string_view key);
    // PATH below the file root (see setFileRootForTesting()).
    static std::string systemPath(const std::string& path);

    // Reads every file below ROOT instead of "/" (tests); "" restores "/".
    static void setFileRootForTesting(const std::string& root);
};
