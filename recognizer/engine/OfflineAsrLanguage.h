#pragma once

#include <cstdint>

// The language whose models the offline recognizer has loaded.
using OfflineAsrLanguage = std::int32_t;

constexpr OfflineAsrLanguage kOfflineAsrEnglish = 0;
constexpr OfflineAsrLanguage kOfflineAsrChinese = 1;
constexpr OfflineAsrLanguage kOfflineAsrJapanese = 2;
constexpr OfflineAsrLanguage kOfflineAsrKorean = 3;
// Nothing loaded: the initial value, and after OfflineAsrRelease().
constexpr OfflineAsrLanguage kOfflineAsrNoLanguage = -1;
// The language's decoder objects were released.
constexpr OfflineAsrLanguage kOfflineAsrReleased = -2;

inline bool IsOfflineAsrLanguage(OfflineAsrLanguage language)
{
    return language >= kOfflineAsrEnglish && language <= kOfflineAsrKorean;
}
