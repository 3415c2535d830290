// ipaddress.IPv4Address: an IPv4 address value, its four bytes in network order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct ipaddress_ipv4address_obj_t {
    ox_obj_base_t base;
    ox_obj_t ip_bytes;  // bytes of length 4
};

extern const ox_obj_type_t ipaddress_ipv4address_type;

// A new address from its four bytes.
ipaddress_ipv4address_obj_t *common_hal_ipaddress_new_ipv4address(const uint8_t bytes[4]);
// Parses a dotted quad: exactly four decimal parts, each 0..255, separated by single dots.
// True and the address bytes in out; false for anything else.
bool ipaddress_parse_ipv4address(const char *text, size_t len, uint8_t out[4]);
// The address value for ip_address() and IPv4Address(): an int (its bytes least significant
// first) or a str; ValueError otherwise or for an unparsable text.
ox_obj_t ipaddress_ipv4address_from_int_or_str(ox_obj_t value, bool *handled);
