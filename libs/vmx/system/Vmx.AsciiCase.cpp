#include "Vmx.AsciiCase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vmx {

namespace {

// The bit that tells the two cases of an ASCII letter apart; none for any other character.
char16_t caseBit(char16_t lower)
{
    return lower >= u'a' && lower <= u'z' ? 0x20 : 0;
}

} // namespace

bool ContainsTextAscii(QStringView text, QLatin1StringView word)
{
    const qsizetype size = word.size();
    if (size == 0)
        return true;
    const qsizetype last = text.size() - size;
    if (last < 0)
        return false;
    const char16_t *chars = text.utf16();
    const auto wordAt = [&](qsizetype k) { return AsciiLower(char16_t(uchar(word[k].toLatin1()))); };
    const auto matchesAt = [&](qsizetype at) {
        qsizetype k = 0;
        while (k < size && AsciiLower(chars[at + k]) == wordAt(k))
            ++k;
        return k == size;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight places at once are tested for the word's first two characters; only the places
    // that pass are compared in full. Setting the case bit folds exactly the ASCII letters: a
    // character ORed to a lower-case letter is that letter or its upper case, and for any other
    // character of the word no bit is set.
    if (size >= 2) {
        const char16_t first = wordAt(0), second = wordAt(1);
        const __m128i firstBit = _mm_set1_epi16(short(caseBit(first)));
        const __m128i firstChar = _mm_set1_epi16(short(first));
        const __m128i secondBit = _mm_set1_epi16(short(caseBit(second)));
        const __m128i secondChar = _mm_set1_epi16(short(second));
        // The second characters of the places i .. i + 7 end at i + 8, which is inside the text
        // as long as i + 7 <= last.
        for (; i + 7 <= last; i += 8) {
            const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i + 1));
            const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(at, firstBit), firstChar),
                                               _mm_cmpeq_epi16(_mm_or_si128(next, secondBit), secondChar));
            for (unsigned mask = unsigned(_mm_movemask_epi8(both)); mask != 0; mask &= mask - 1) {
                const unsigned byte = unsigned(__builtin_ctz(mask));
                mask &= ~(1u << byte); // each place sets two bits; the loop's step clears the other
                if (matchesAt(i + qsizetype(byte / 2)))
                    return true;
            }
        }
    }
#endif
    for (; i <= last; ++i)
        if (matchesAt(i))
            return true;
    return false;
}

} // namespace vmx
