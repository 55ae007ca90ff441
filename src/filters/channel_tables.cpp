#include "filters/channel_tables.h"

#include "imaging/simd.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define TESSERINE_BYTE_PERMUTES 1
#endif

namespace tesserine {
namespace {

void MapPixels(std::uint8_t* p, int width, const ChannelTables& t) {
  const std::uint8_t* red = t[0].data();
  const std::uint8_t* green = t[1].data();
  const std::uint8_t* blue = t[2].data();
  for (int x = 0; x < width; ++x, p += 3) {
    p[0] = red[p[0]];
    p[1] = green[p[1]];
    p[2] = blue[p[2]];
  }
}

void MapBytes(std::uint8_t* p, int count, const std::uint8_t* table) {
  for (int i = 0; i < count; ++i) p[i] = table[p[i]];
}

#ifdef TESSERINE_BYTE_PERMUTES

// A 256-entry byte table in four registers: two two-register permutes look up the low and the
// high half by the index's low seven bits, and its top bit chooses between them. 64 lookups in
// a handful of instructions, where the plain loop does one at a time.
struct VectorTable {
  __m512i part[4];
};

__attribute__((target("avx512bw,avx512vbmi"))) VectorTable LoadTable(const std::uint8_t* table) {
  VectorTable v;
  for (int k = 0; k < 4; ++k) v.part[k] = _mm512_loadu_si512(table + 64 * k);
  return v;
}

__attribute__((target("avx512bw,avx512vbmi"))) inline __m512i Lookup(const VectorTable& t,
                                                                     __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(t.part[0], index, t.part[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.part[2], index, t.part[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

__attribute__((target("avx512bw,avx512vbmi"))) void MapBytesVector(std::uint8_t* p, int count,
                                                                   const std::uint8_t* table) {
  const VectorTable t = LoadTable(table);
  int i = 0;
  for (; i + 64 <= count; i += 64) {
    _mm512_storeu_si512(p + i, Lookup(t, _mm512_loadu_si512(p + i)));
  }
  MapBytes(p + i, count - i, table);
}

// Three tables: every byte is looked up in all three, and the channel of its place picks the
// answer. Three registers hold 64 whole pixels, so the channel masks repeat every 192 bytes.
__attribute__((target("avx512bw,avx512vbmi"))) void MapPixelsVector(std::uint8_t* p, int width,
                                                                    const ChannelTables& tables) {
  const VectorTable red = LoadTable(tables[0].data());
  const VectorTable green = LoadTable(tables[1].data());
  const VectorTable blue = LoadTable(tables[2].data());
  __mmask64 is_green[3] = {0, 0, 0};
  __mmask64 is_blue[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 64; ++j) {
      const int channel = (64 * k + j) % 3;
      if (channel == 1) is_green[k] |= __mmask64{1} << j;
      if (channel == 2) is_blue[k] |= __mmask64{1} << j;
    }
  }
  const int count = width * 3;
  int i = 0;
  for (; i + 192 <= count; i += 192) {
    for (int k = 0; k < 3; ++k) {
      std::uint8_t* at = p + i + 64 * k;
      const __m512i index = _mm512_loadu_si512(at);
      __m512i out = Lookup(red, index);
      out = _mm512_mask_blend_epi8(is_green[k], out, Lookup(green, index));
      out = _mm512_mask_blend_epi8(is_blue[k], out, Lookup(blue, index));
      _mm512_storeu_si512(at, out);
    }
  }
  MapPixels(p + i, (count - i) / 3, tables);
}

#endif

}  // namespace

ChannelTables IdentityTables() {
  ChannelTables tables;
  for (auto& table : tables) {
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  }
  return tables;
}

void MapChannelRow(std::uint8_t* row, int width, const ChannelTables& tables, bool vector) {
  // With one table for all channels the row is one run of bytes.
  const bool one_table = tables[0] == tables[1] && tables[1] == tables[2];
#ifdef TESSERINE_BYTE_PERMUTES
  if (vector && ProcessorHasAvx512Bytes()) {
    if (one_table) {
      MapBytesVector(row, width * 3, tables[0].data());
    } else {
      MapPixelsVector(row, width, tables);
    }
    return;
  }
#else
  (void)vector;
#endif
  if (one_table) {
    MapBytes(row, width * 3, tables[0].data());
  } else {
    MapPixels(row, width, tables);
  }
}

void MapChannels(Image& image, const ChannelTables& tables, RowStages& stages) {
  stages.Run(image.Height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) MapChannelRow(image.Row(y), image.Width(), tables, true);
  });
}

}  // namespace tesserine
