#include "gamedata/crc32.h"

#include "gamedata/little_endian.h"

namespace rankwell::gamedata {
namespace {

// Slicing by eight: the journal of a file where every user played is a few percent of the file's
// size, and a byte-at-a-time CRC of it would cost more than writing it.
struct CrcTables {
  std::uint32_t table[8][256];
  CrcTables() : table() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
      for (int t = 1; t < 8; ++t) {
        table[t][n] = (table[t - 1][n] >> 8) ^ table[0][table[t - 1][n] & 0xFF];
      }
    }
  }
};

const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  const auto& t = Tables().table;
  std::uint32_t c = ~crc;
  while (length >= 8) {
    const std::uint32_t low = c ^ gamedata::LoadU32(bytes);
    const std::uint32_t high = gamedata::LoadU32(bytes + 4);
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
        t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    bytes += 8;
    length -= 8;
  }
  while (length-- > 0) c = t[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace rankwell::gamedata
