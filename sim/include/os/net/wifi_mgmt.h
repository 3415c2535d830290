// The Wi-Fi driver's records: scan parameters and results, interface status.
#pragma once

#include <cstdint>

#define WIFI_SSID_MAX_LEN 32
#define WIFI_MAC_ADDR_LEN 6
// 2.4 GHz channels 1..14.
#define WIFI_CHANNEL_MAX 14

enum wifi_frequency_bands : uint8_t {
    WIFI_FREQ_BAND_2_4_GHZ = 0,
    WIFI_FREQ_BAND_5_GHZ = 1,
    WIFI_FREQ_BAND_6_GHZ = 2,
};

enum wifi_security_type : uint8_t {
    WIFI_SECURITY_TYPE_NONE = 0,
    WIFI_SECURITY_TYPE_PSK = 1,
    WIFI_SECURITY_TYPE_PSK_SHA256 = 2,
    WIFI_SECURITY_TYPE_SAE = 3,
    WIFI_SECURITY_TYPE_WAPI = 4,
    WIFI_SECURITY_TYPE_EAP = 5,
    WIFI_SECURITY_TYPE_WEP = 6,
    WIFI_SECURITY_TYPE_WPA_PSK = 7,
};

enum wifi_scan_type : uint8_t {
    WIFI_SCAN_TYPE_ACTIVE = 0,
    WIFI_SCAN_TYPE_PASSIVE = 1,
};

// One network heard. ssid holds ssid_length bytes (not terminated when 32 long), mac
// mac_length bytes; a driver reports at most WIFI_SSID_MAX_LEN and WIFI_MAC_ADDR_LEN, but the
// record's length bytes can hold more, so readers clamp them.
struct wifi_scan_result {
    uint8_t ssid[WIFI_SSID_MAX_LEN + 1];
    uint8_t ssid_length;
    uint8_t band;
    uint8_t channel;
    uint8_t security;
    uint8_t wpa3_ent_type;
    uint8_t mfp;
    int8_t rssi;  // dBm
    uint8_t mac[WIFI_MAC_ADDR_LEN];
    uint8_t mac_length;
};
static_assert(sizeof(wifi_scan_result) == 47);

struct wifi_band_channel {
    uint8_t band;
    uint8_t channel;  // 0: every channel of the band
};

// A scan request. Zero fields mean the defaults: active scan, default dwell times, no SSID
// filter, no limit on results. Only band_chan[0] is looked at: one channel per request.
struct wifi_scan_params {
    uint8_t scan_type;
    uint8_t bands;
    uint16_t dwell_time_active;
    uint16_t dwell_time_passive;
    uint16_t max_bss_cnt;
    const char *ssid;
    struct wifi_band_channel band_chan[2];
    uint8_t reserved[20 - 12 - sizeof(const char *)];
};
static_assert(sizeof(wifi_scan_params) == 20 || sizeof(const char *) != 4);

enum wifi_iface_state : int {
    WIFI_STATE_DISCONNECTED = 0,
    WIFI_STATE_INTERFACE_DISABLED = 1,
    WIFI_STATE_INACTIVE = 2,
    WIFI_STATE_SCANNING = 3,
    WIFI_STATE_COMPLETED = 9,
};

struct wifi_iface_status {
    int state;  // wifi_iface_state
    uint8_t ssid[WIFI_SSID_MAX_LEN + 1];
    uint8_t ssid_len;
    uint8_t bssid[WIFI_MAC_ADDR_LEN];
    uint8_t band;
    uint8_t channel;
    uint8_t iface_mode;
    uint8_t link_mode;
    uint8_t security;
    uint8_t mfp;
    int rssi;
    uint8_t dtim_period;
    uint16_t beacon_interval;
    bool twt_capable;
    float current_phy_tx_rate;
    uint8_t reserved[8];
};
static_assert(sizeof(wifi_iface_status) == 76);
