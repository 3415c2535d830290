// wifi.Radio: the board's one radio, wifi.radio. The common_hal functions are the board's
// implementation; connect reports its outcome as a result, the others raise only where noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-lm/common-hal/wifi/Radio.h"
#include "ports/zephyr-lm/common-hal/wifi/ScannedNetworks.h"

// Declares the interface between the wifi module's bindings and the board's implementation,
// together with the numeric codes that cross it. The functions take the radio object as their
// first argument. Functions that hand back an ox_obj_t produce an interpreter object, while plain
// bool, integer and enum results can be used directly from C++. Names ending in _ap concern the
// access point side; their unsuffixed twins concern the station side. The usual path is to enable
// the radio, optionally scan, then connect as a station or start an access point, and read the
// addresses afterwards.
extern const ox_obj_type_t wifi_radio_type;

// The outcome of joining a network: 802.11 reason codes and local codes.
#define WIFI_RADIO_ERROR_LIST(X) \
    X(WIFI_RADIO_ERROR_NONE, 0) \
    X(WIFI_RADIO_ERROR_UNSPECIFIED, 1) \
    X(WIFI_RADIO_ERROR_AUTH_EXPIRE, 2) \
    X(WIFI_RADIO_ERROR_AUTH_LEAVE, 3) \
    X(WIFI_RADIO_ERROR_ASSOC_EXPIRE, 4) \
    X(WIFI_RADIO_ERROR_ASSOC_TOOMANY, 5) \
    X(WIFI_RADIO_ERROR_NOT_AUTHED, 6) \
    X(WIFI_RADIO_ERROR_NOT_ASSOCED, 7) \
    X(WIFI_RADIO_ERROR_ASSOC_LEAVE, 8) \
    X(WIFI_RADIO_ERROR_ASSOC_NOT_AUTHED, 9) \
    X(WIFI_RADIO_ERROR_DISASSOC_PWRCAP_BAD, 10) \
    X(WIFI_RADIO_ERROR_DISASSOC_SUPCHAN_BAD, 11) \
    X(WIFI_RADIO_ERROR_IE_INVALID, 13) \
    X(WIFI_RADIO_ERROR_MIC_FAILURE, 14) \
    X(WIFI_RADIO_ERROR_4WAY_HANDSHAKE_TIMEOUT, 15) \
    X(WIFI_RADIO_ERROR_GROUP_KEY_UPDATE_TIMEOUT, 16) \
    X(WIFI_RADIO_ERROR_IE_IN_4WAY_DIFFERS, 17) \
    X(WIFI_RADIO_ERROR_GROUP_CIPHER_INVALID, 18) \
    X(WIFI_RADIO_ERROR_PAIRWISE_CIPHER_INVALID, 19) \
    X(WIFI_RADIO_ERROR_AKMP_INVALID, 20) \
    X(WIFI_RADIO_ERROR_UNSUPP_RSN_IE_VERSION, 21) \
    X(WIFI_RADIO_ERROR_INVALID_RSN_IE_CAP, 22) \
    X(WIFI_RADIO_ERROR_802_1X_AUTH_FAILED, 23) \
    X(WIFI_RADIO_ERROR_CIPHER_SUITE_REJECTED, 24) \
    X(WIFI_RADIO_ERROR_INVALID_PMKID, 53) \
    X(WIFI_RADIO_ERROR_BEACON_TIMEOUT, 200) \
    X(WIFI_RADIO_ERROR_NO_AP_FOUND, 201) \
    X(WIFI_RADIO_ERROR_AUTH_FAIL, 202) \
    X(WIFI_RADIO_ERROR_ASSOC_FAIL, 203) \
    X(WIFI_RADIO_ERROR_HANDSHAKE_TIMEOUT, 204) \
    X(WIFI_RADIO_ERROR_CONNECTION_FAIL, 205) \
    X(WIFI_RADIO_ERROR_AP_TSF_RESET, 206) \
    X(WIFI_RADIO_ERRROR_ROAMING, 207) \
    X(WIFI_RADIO_ASSOC_COMEBACK_TOO_LONG, 208) \
    X(WIFI_RADIO_SA_QUERY_TIMEOUT, 209) \
    X(WIFI_RADIO_NO_AP_FOUND_W_COMPATIBLE_SECURITY, 210) \
    X(WIFI_RADIO_NO_AP_FOUND_IN_AUTHMODE_THRESHOLD, 211) \
    X(WIFI_RADIO_NO_AP_FOUND_IN_RSSI_THRESHOLD, 212)

// Turns each list entry into one enumerator, so X(WIFI_RADIO_ERROR_NO_AP_FOUND, 201) becomes
// WIFI_RADIO_ERROR_NO_AP_FOUND = 201. The helper is undefined after use, which leaves
// WIFI_RADIO_ERROR_LIST free to be expanded again with a different X.
#define WIFI_RADIO_ERROR_ENUM_(name, value) name = value,
// The highest code is 212, so every entry fits the uint8_t; a new one must stay at or below 255.
// The numbering has gaps (12, 25 to 52, 54 to 199), so a code can't serve as an index into a
// packed table.
enum wifi_radio_error_t : uint8_t { WIFI_RADIO_ERROR_LIST(WIFI_RADIO_ERROR_ENUM_) };
#undef WIFI_RADIO_ERROR_ENUM_

// Plain consecutive values, unlike the authentication modes below: they are compared for equality
// and not combined with a bitwise or.
enum wifi_power_management_t : uint8_t {
    POWER_MANAGEMENT_NONE = 0,
    POWER_MANAGEMENT_MIN = 1,
    POWER_MANAGEMENT_MAX = 2,
    POWER_MANAGEMENT_UNKNOWN = 3,
};

// The module's AuthMode bit flags.
enum wifi_authmode_t : uint32_t {
    // Each mode is a separate power of two, so several can be held in one mask: AUTHMODE_WPA2 |
    // AUTHMODE_PSK is 8 + 32 = 40. A new flag has to take the next unused bit, 128.
    AUTHMODE_OPEN = 1,
    AUTHMODE_WEP = 2,
    AUTHMODE_WPA = 4,
    AUTHMODE_WPA2 = 8,
    AUTHMODE_WPA3 = 16,
    AUTHMODE_PSK = 32,
    AUTHMODE_ENTERPRISE = 64,
};

// Worth testing before a scan or a connect, since both raise RuntimeError when the radio is off.
bool common_hal_wifi_radio_get_enabled(wifi_radio_obj_t *self);
// Raises OSError when the interface refuses to come up or go down.
void common_hal_wifi_radio_set_enabled(wifi_radio_obj_t *self, bool enabled);
// Returns an object, whereas the setter takes a C string without a length, so a name passed to it
// ends at its first zero byte.
ox_obj_t common_hal_wifi_radio_get_hostname(wifi_radio_obj_t *self);
// Raises RuntimeError "Failed to set hostname" when the stack refuses the name.
void common_hal_wifi_radio_set_hostname(wifi_radio_obj_t *self, const char *hostname);
ox_obj_t common_hal_wifi_radio_get_mac_address(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_mac_address_ap(wifi_radio_obj_t *self);
ox_float_t common_hal_wifi_radio_get_tx_power(wifi_radio_obj_t *self);
void common_hal_wifi_radio_set_tx_power(wifi_radio_obj_t *self, ox_float_t power);
wifi_power_management_t common_hal_wifi_radio_get_power_management(wifi_radio_obj_t *self);
void common_hal_wifi_radio_set_power_management(wifi_radio_obj_t *self, wifi_power_management_t value);
// Raises RuntimeError while a scan is current or the radio is off.
ox_obj_t common_hal_wifi_radio_start_scanning_networks(wifi_radio_obj_t *self, uint8_t start_channel,
                                                       uint8_t end_channel);
// Starting a scan raises while another is current, so a caller that wants a different channel
// range has to end the present scan first.
void common_hal_wifi_radio_stop_scanning_networks(wifi_radio_obj_t *self);
void common_hal_wifi_radio_start_station(wifi_radio_obj_t *self);
void common_hal_wifi_radio_stop_station(wifi_radio_obj_t *self);
// The ssid and password travel as pointer and length, so neither needs a terminating zero and an
// ssid may contain any byte. authmode is a uint32_t and not the enum because it carries a mask of
// wifi_authmode_t flags, and or-ing two enumerators yields an integer in C++.
void common_hal_wifi_radio_start_ap(wifi_radio_obj_t *self, const uint8_t *ssid, size_t ssid_len,
                                    const uint8_t *password, size_t password_len, uint8_t channel, uint32_t authmode,
                                    uint8_t max_connections);
void common_hal_wifi_radio_stop_ap(wifi_radio_obj_t *self);
bool common_hal_wifi_radio_get_ap_active(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_stations_ap(wifi_radio_obj_t *self);
// Needs no interpreter when the radio is started: the web workflow calls it. Raises
// RuntimeError "WiFi is not enabled" otherwise.
wifi_radio_error_t common_hal_wifi_radio_connect(wifi_radio_obj_t *self, const uint8_t *ssid, size_t ssid_len,
                                                 const uint8_t *password, size_t password_len, uint8_t channel,
                                                 ox_float_t timeout, const uint8_t *bssid, size_t bssid_len);
bool common_hal_wifi_radio_get_connected(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_ap_info(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_ipv4_gateway(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_ipv4_gateway_ap(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_ipv4_subnet(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_ipv4_subnet_ap(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_ipv4_address(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_ipv4_address_ap(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_addresses(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_addresses_ap(wifi_radio_obj_t *self);
// The addresses are interpreter objects, so this belongs to code running under the interpreter.
// The access point version below has no DNS argument.
void common_hal_wifi_radio_set_ipv4_address(wifi_radio_obj_t *self, ox_obj_t ipv4, ox_obj_t netmask, ox_obj_t gateway,
                                            ox_obj_t ipv4_dns);
void common_hal_wifi_radio_set_ipv4_address_ap(wifi_radio_obj_t *self, ox_obj_t ipv4, ox_obj_t netmask,
                                               ox_obj_t gateway);
// The two flags select the IP versions independently; the stop call offers no such choice.
void common_hal_wifi_radio_start_dhcp_client(wifi_radio_obj_t *self, bool ipv4, bool ipv6);
void common_hal_wifi_radio_stop_dhcp_client(wifi_radio_obj_t *self);
void common_hal_wifi_radio_start_dhcp_server(wifi_radio_obj_t *self);
void common_hal_wifi_radio_stop_dhcp_server(wifi_radio_obj_t *self);
ox_obj_t common_hal_wifi_radio_get_dns(wifi_radio_obj_t *self);
void common_hal_wifi_radio_set_dns(wifi_radio_obj_t *self, ox_obj_t dns);
ox_obj_t common_hal_wifi_radio_get_ipv4_dns(wifi_radio_obj_t *self);
void common_hal_wifi_radio_set_ipv4_dns(wifi_radio_obj_t *self, ox_obj_t ipv4_dns);
// Milliseconds, or -1 when nothing answered.
ox_int_t common_hal_wifi_radio_ping(wifi_radio_obj_t *self, ox_obj_t ip, ox_float_t timeout);

// The station's IPv4 address as a 32-bit value (its first byte in the low bits), 0 when it has
// none. Needs no interpreter.
uint32_t wifi_radio_get_ipv4_address(wifi_radio_obj_t *self);
