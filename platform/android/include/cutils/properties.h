// System properties as the platform offers them to vendor code.
#pragma once

#include <stdint.h>

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of key (at most PROPERTY_VALUE_MAX - 1 characters) into value, or
// default_value when the property is unset or empty; returns the length copied.
int property_get(const char* key, char* value, const char* default_value);
// The leading decimal, octal (leading 0) or hexadecimal (0x) number of the value, as strtoll reads
// it with base 0: "5x" is 5, "1 " is 1, "0x10" is 16. default_value when unset, when no digit was
// read, or when the number is out of the type's range.
int32_t property_get_int32(const char* key, int32_t default_value);
int64_t property_get_int64(const char* key, int64_t default_value);
// 1/y/yes/on/true are true, 0/n/no/off/false are false, anything else gives default_value.
int8_t property_get_bool(const char* key, int8_t default_value);
// Returns 0 on success, -1 when the key or value is too long.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
