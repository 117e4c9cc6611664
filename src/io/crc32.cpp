#include "io/crc32.h"

#include "gamedata/little_endian.h"

namespace rankwell::io {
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

// The CRC's arithmetic is that of polynomials over GF(2) modulo its generator, with the bits
// reflected: bit 31 stands for x^0. The product of two such remainders.
std::uint32_t MultiplyModulo(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// x^(8 * length) modulo the generator: what running `length` bytes of zeros through the CRC does
// to the value before them.
std::uint32_t ShiftByBytes(std::uint64_t length) {
  std::uint32_t power = 1u << 30;                                    // x^1
  for (int k = 0; k < 3; ++k) power = MultiplyModulo(power, power);  // x^8
  std::uint32_t result = 1u << 31;                                   // x^0
  for (; length != 0; length >>= 1) {
    if ((length & 1) != 0) result = MultiplyModulo(result, power);
    power = MultiplyModulo(power, power);
  }
  return result;
}

}  // namespace

std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  return MultiplyModulo(ShiftByBytes(second_length), first) ^ second;
}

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

}  // namespace rankwell::io
