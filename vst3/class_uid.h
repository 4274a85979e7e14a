#pragma once
// A VST3 class id's 16 bytes (TUID) from the four 32-bit words that
// plugin/identifiers.h keeps, laid out as VST3 lays out every UID on each
// system, so that the class id reads as the same string everywhere, and a
// session saved on one system finds the plugin on the other:
//   - Windows (COM's GUID layout): the first word little-endian, then the
//     second word's high and low halves, each little-endian, then the third
//     and fourth words big-endian;
//   - elsewhere: all four words big-endian.
// The string is the words in hexadecimal, in order, on either system.

#include <cstdint>

#include "travesty/base.h"

inline void classUid(const std::uint32_t (&words)[4], v3_tuid uid) {
  const auto put = [&uid](int at, std::uint32_t value, int bytes, bool littleEndian) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (littleEndian ? i : bytes - 1 - i);
      uid[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
  };
  put(0, words[0], 4, V3_COM_COMPAT);
  put(4, words[1] >> 16, 2, V3_COM_COMPAT);
  put(6, words[1] & 0xFFFFu, 2, V3_COM_COMPAT);
  put(8, words[2], 4, false);
  put(12, words[3], 4, false);
}
